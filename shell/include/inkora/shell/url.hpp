// Absolute-URL parsing as browsers do it (no base URL), so an address the page sends means the
// same host here as it would in the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inkora/shell/result.hpp"

namespace inkora::shell {

struct Url {
  std::string scheme;  // lower case, without the ':'
  std::string username;
  std::string password;
  std::optional<std::string> host;    // serialised: domain in ASCII, dotted IPv4, "[v6]" or opaque
  std::optional<std::uint16_t> port;  // absent when none or the scheme's default
  bool opaque_path = false;
  std::vector<std::string> path;  // segments; one element holding the whole path when opaque
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // The serialised host, or "" when there is none.
  std::string hostname() const { return host.value_or(""); }
  std::string pathname() const;
  std::string href() const;
};

// Parses an absolute URL. Failures answer short texts: "relative URL without a base",
// "empty host", "invalid port number", "invalid international domain name",
// "invalid IPv4 address", "invalid IPv6 address", "invalid domain character".
Result<Url> parse_url(std::string_view input);

bool is_special_scheme(std::string_view scheme);

}  // namespace inkora::shell
