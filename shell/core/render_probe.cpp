/*
 * Decides whether page drawing should be accelerated, from timings measured once with acceleration
 * on and once with it off, and keeps those timings as a small `key=value` text.
 * `parse_render_pace` reads that text and `render_pace_text` writes it back. `choose_acceleration`
 * throws away a saved pace whose WebKit version or renderer name differs from the current ones. It
 * then steps through the trial: measure on, then measure off, then settle on one. `busy_median_ms`
 * reduces a list of intervals to one figure, the median of the busy ones.
 */
#include "inkora/shell/render_probe.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>

namespace inkora::shell {

namespace {

// Only a whole text that reads as a finite number above zero counts: "12.5" gives 12.5, while
// "12.5ms", "0", "-3" and "inf" give nothing.
std::optional<double> number_of(std::string_view v) {
  double d = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(d) || d <= 0) {
    return std::nullopt;
  }
  return d;
}

std::string lower(std::string_view v) {
  std::string out(v);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Parts of a renderer's name that mark it as drawn by the processor.
constexpr std::string_view kSoftwareNames[] = {"llvmpipe",    "softpipe", "lavapipe",    "swrast",
                                               "swiftshader", "software", "basic render"};

}  // namespace

GlRenderer classify_renderer(std::optional<std::string_view> name) {
  // A missing name, or one of blanks and tabs only, is unknown, and `choose_acceleration` treats
  // unknown like software.
  if (!name || name->find_first_not_of(" \t") == std::string_view::npos) {
    return GlRenderer::unknown;
  }
  // The match is a lowered substring test, so a name such as "Google SwiftShader" or "LLVMPIPE
  // (x)" counts as software.
  const std::string n = lower(*name);
  for (std::string_view s : kSoftwareNames) {
    if (n.find(s) != std::string::npos) return GlRenderer::software;
  }
  return GlRenderer::hardware;
}

RenderPace parse_render_pace(std::string_view text) {
  RenderPace pace;
  // Each line is split at its first '=', so a value may itself hold '='. Lines without '=' are
  // skipped, a later duplicate key wins, and an unreadable `on` or `off` value clears an earlier
  // good one.
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    // A last line with no trailing line break is still read.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    if (key == "webkit") pace.webkit = std::string(value);
    if (key == "renderer") pace.renderer = std::string(value);
    if (key == "chosen" && (value == "on" || value == "off")) pace.chosen = value == "on";
    if (key == "on") pace.on_ms = number_of(value);
    if (key == "off") pace.off_ms = number_of(value);
  }
  return pace;
}

std::string render_pace_text(const RenderPace& pace) {
  std::ostringstream out;
  out << "webkit=" << pace.webkit << '\n';
  // A line break in the name would end its line early: the name is kept up to it.
  out << "renderer=" << pace.renderer.substr(0, pace.renderer.find('\n')) << '\n';
  // Only the timings and the choice that are set get written, so parsing the text back leaves the
  // unset ones empty.
  if (pace.on_ms) out << "on=" << *pace.on_ms << '\n';
  if (pace.off_ms) out << "off=" << *pace.off_ms << '\n';
  if (pace.chosen) out << "chosen=" << (*pace.chosen ? "on" : "off") << '\n';
  return out.str();
}

RenderChoice choose_acceleration(RenderPace pace, std::string_view webkit_version,
                                 std::optional<std::string_view> renderer) {
  // The name is cut at a line break the same way `render_pace_text` stores it, so a name holding
  // one still matches the saved pace.
  std::string name(renderer.value_or(""));
  name = name.substr(0, name.find('\n'));
  // Saved timings hold only for the same WebKit version and renderer; otherwise the trial starts
  // over, with no timings and no choice.
  if (pace.webkit != webkit_version || pace.renderer != name) {
    pace = RenderPace{std::string(webkit_version), name, {}, {}, {}};
  }
  // The decision is written into the returned pace, so the caller gets both the choice and the
  // pace to store.
  const auto pick = [&pace](bool accelerate, bool measure) {
    pace.chosen = accelerate;
    return RenderChoice{accelerate, measure, pace};
  };
  // No trial where it can only be slow: the processor draws either way, and off spares the copies.
  if (classify_renderer(renderer) != GlRenderer::hardware) return pick(false, false);
  // With no timing yet, acceleration is tried first and measured; once `on` is known, off is
  // measured next.
  if (!pace.on_ms) return pick(true, true);
  if (!pace.off_ms) return pick(false, true);
  // Acceleration stays on unless `off_ms × kProbeOffMargin` is below `on_ms`; a tie keeps it on.
  return pick(!(*pace.off_ms * kProbeOffMargin < *pace.on_ms), false);
}

std::optional<double> busy_median_ms(const std::vector<double>& intervals_ms) {
  std::vector<double> busy;
  for (double v : intervals_ms) {
    // Intervals of zero or less, or longer than `kProbeBusyGapMs`, are left out.
    if (v > 0 && v <= kProbeBusyGapMs) busy.push_back(v);
  }
  if (busy.empty()) return std::nullopt;
  // For an even count this takes the upper middle: {4, 6, 8, 10} gives index 2, so 8.
  const auto mid = busy.begin() + static_cast<std::ptrdiff_t>(busy.size() / 2);
  // Only a partial order is needed; the sort works on the local copy, so the caller's list is
  // untouched.
  std::nth_element(busy.begin(), mid, busy.end());
  return *mid;
}

}  // namespace inkora::shell
