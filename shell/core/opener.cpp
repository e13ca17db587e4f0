// The opener plug-in: opens addresses in the desktop's handler, only where its scope admits them,
// and brings the page script that sends links meant for a new view to it.
#include <optional>
#include <string>

#include "inkora/shell/core.hpp"
#include "inkora/shell/url.hpp"

namespace inkora::shell {
namespace {

// The key of a scope value that holds an address pattern.
constexpr std::string_view kUrlKey = "url";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A path segment that the desktop's handler, or a server that decodes once more, could read as
// a step out of its folder: one holding an encoded slash or backslash, or dots alone once
// decoded. The parser has already removed the plain and encoded dot segments.
bool ambiguous_segment(std::string_view segment) {
  std::string decoded;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    const bool escape = segment[i] == '%' && i + 2 < segment.size();
    const int hi = escape ? hex_digit(segment[i + 1]) : -1;
    const int lo = escape ? hex_digit(segment[i + 2]) : -1;
    if (hi >= 0 && lo >= 0) {
      decoded += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      decoded += segment[i];
    }
  }
  return decoded.find_first_of("/\\") != std::string::npos || decoded == "." || decoded == "..";
}

// The address as the desktop will read it, or nothing when it is no address or could be read
// as another: the scope is judged on this, and this is what is opened.
std::optional<std::string> normalised_address(std::string_view raw) {
  auto url = parse_url(raw);
  if (!url) return std::nullopt;
  if (!url->opaque_path) {
    for (const std::string& segment : url->path)
      if (ambiguous_segment(segment)) return std::nullopt;
  }
  return url->href();
}

bool any_url_matches(const std::vector<Json>& values, std::string_view url) {
  for (const Json& v : values) {
    if (!v.is_object()) continue;
    const auto pattern = v.find(kUrlKey);
    if (pattern == v.end() || !pattern->is_string()) continue;
    if (wildcard_match(pattern->get_ref<const std::string&>(), url)) return true;
  }
  return false;
}

class OpenerPlugin final : public Plugin {
 public:
  std::string name() const override { return "opener"; }
  std::string init_script(const AssetProvider& assets) const override {
    return assets.user_script("opener.js").value_or("");
  }

  bool handle(std::string_view command, Invoke& invoke) override {
    if (command != "open_url") return false;
    auto url = invoke.string_arg("url");
    if (!url) {
      invoke.responder.reject(url.error());
      return true;
    }
    // Judged on the parsed, normalised address, the one handed on: a denied pattern wins, then
    // an allowed one admits.
    const std::optional<std::string> normal = normalised_address(url.value());
    if (!normal || any_url_matches(invoke.scope.deny, *normal) ||
        !any_url_matches(invoke.scope.allow, *normal)) {
      invoke.responder.reject("Not allowed to open url " + url.value());
      return true;
    }
    const std::string& address = *normal;
    if (!invoke.app) {
      invoke.responder.reject("no desktop handler to open the address");
      return true;
    }
    auto opened = invoke.app->open_url(address);
    if (!opened) {
      invoke.responder.reject(opened.error());
    } else {
      invoke.responder.resolve("null");
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace inkora::shell
