/*
 * Supplies the build-time API hosts, builds the page's content security policy from them, and
 * holds two text checks used while the context is built: a semantic-version parser and an
 * absolute-address test. The parser cuts off build metadata at the first '+', then the pre-release
 * at the first '-' of what remains, and checks each with the helpers below. It then reads the
 * three numeric core parts. Any failure yields nothing rather than throwing.
 */
#include "config.hpp"

#include <charconv>
#include <string>

#ifndef INKORA_API_HOST
#error "INKORA_API_HOST must be set by the build"
#endif
#ifndef INKORA_DEV_API_HOST
#error "INKORA_DEV_API_HOST must be set by the build"
#endif

namespace inkora {

std::string_view api_host() { return INKORA_API_HOST; }
std::string_view dev_api_host() { return INKORA_DEV_API_HOST; }

// The connect-src list names the app, the IPC scheme and host, then both API hosts over HTTPS;
// script-src is left out here.
std::string content_security_policy() {
  std::string csp = "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost";
  csp += " https://";
  csp += api_host();
  csp += " https://";
  csp += dev_api_host();
  csp += "; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'";
  return csp;
}

namespace {

bool is_ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric ones without leading zeros
// when `numeric_rule` (pre-release).
bool valid_identifiers(std::string_view s, bool numeric_rule) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view id =
        s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (id.empty()) return false;
    bool digits = true;
    for (char c : id) {
      if (!is_ident_char(c)) return false;
      digits = digits && c >= '0' && c <= '9';
    }
    if (numeric_rule && digits && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Rejects "07" but accepts "0". A value past 64 bits makes from_chars report out of range, and a
// trailing non-digit leaves p short of the end; both give nothing.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<shell::Version> parse_version(std::string_view text) {
  std::string_view core = text, pre, build;
  // Build metadata is cut first, so a '-' inside it, as in "1.0.0+a-b", is not taken for a
  // pre-release.
  if (auto plus = core.find('+'); plus != core.npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    if (!valid_identifiers(build, false)) return std::nullopt;
  }
  if (auto dash = core.find('-'); dash != core.npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    if (!valid_identifiers(pre, true)) return std::nullopt;
  }
  const auto d1 = core.find('.');
  const auto d2 = d1 == core.npos ? core.npos : core.find('.', d1 + 1);
  if (d2 == core.npos) return std::nullopt;
  auto major = parse_number(core.substr(0, d1));
  auto minor = parse_number(core.substr(d1 + 1, d2 - d1 - 1));
  auto patch = parse_number(core.substr(d2 + 1));
  if (!major || !minor || !patch) return std::nullopt;
  // The build metadata was only validated; the result keeps the pre-release text alone.
  return shell::Version{*major, *minor, *patch, std::string(pre)};
}

bool is_absolute_url(std::string_view text) {
  const auto sep = text.find("://");
  if (sep == text.npos || sep == 0) return false;
  for (char c : text.substr(0, sep))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
      return false;
  std::string_view rest = text.substr(sep + 3);
  const std::string_view authority = rest.substr(0, rest.find('/'));
  // The last colon in the authority splits off a port, which must be all digits and at most 65535:
  // "h:80" passes, "h:" and "h:99999" fail. Without a colon the whole authority is the host.
  const auto colon = authority.rfind(':');
  const std::string_view host = authority.substr(0, colon);
  if (host.empty()) return false;
  if (colon != authority.npos) {
    const std::string_view port = authority.substr(colon + 1);
    unsigned v = 0;
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), v);
    if (port.empty() || ec != std::errc() || p != port.data() + port.size() || v > 65535)
      return false;
  }
  return true;
}

}  // namespace inkora
