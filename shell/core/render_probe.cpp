#include "inkora/shell/render_probe.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace inkora::shell {

namespace {

std::optional<double> number_of(std::string_view v) {
  double d = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(d) || d <= 0) {
    return std::nullopt;
  }
  return d;
}

}  // namespace

RenderPace parse_render_pace(std::string_view text) {
  RenderPace pace;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    if (key == "webkit") pace.webkit = std::string(value);
    if (key == "on") pace.on_ms = number_of(value);
    if (key == "off") pace.off_ms = number_of(value);
  }
  return pace;
}

std::string render_pace_text(const RenderPace& pace) {
  std::ostringstream out;
  out << "webkit=" << pace.webkit << '\n';
  if (pace.on_ms) out << "on=" << *pace.on_ms << '\n';
  if (pace.off_ms) out << "off=" << *pace.off_ms << '\n';
  return out.str();
}

RenderChoice choose_acceleration(RenderPace pace, std::string_view webkit_version) {
  if (pace.webkit != webkit_version) pace = RenderPace{std::string(webkit_version), {}, {}};
  if (!pace.on_ms) return {true, true, pace};
  if (!pace.off_ms) return {false, true, pace};
  return {!(*pace.off_ms * kProbeOffMargin < *pace.on_ms), false, pace};
}

std::optional<double> busy_median_ms(const std::vector<double>& intervals_ms) {
  std::vector<double> busy;
  for (double v : intervals_ms) {
    if (v > 0 && v <= kProbeBusyGapMs) busy.push_back(v);
  }
  if (busy.empty()) return std::nullopt;
  const auto mid = busy.begin() + static_cast<std::ptrdiff_t>(busy.size() / 2);
  std::nth_element(busy.begin(), mid, busy.end());
  return *mid;
}

}  // namespace inkora::shell
