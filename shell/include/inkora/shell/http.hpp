// One HTTPS GET into memory, with certificate and host checks, time limits and a size cap.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "inkora/shell/result.hpp"

namespace inkora::shell {

struct HttpGet {
  std::string url;
  std::size_t max_bytes = 0;             // a longer body is an error, read no further
  std::optional<std::string> ca_bundle;  // trust only these roots (tests); else the system's
  std::string user_agent;
  // The whole exchange, redirects included, ends with an error after this long; zero: no limit.
  std::chrono::milliseconds time_limit{0};
  // Asked about every address a redirect leads to before it is fetched: an error text refuses it.
  std::function<std::optional<std::string>(const std::string& url)> check_redirect;
};

struct HttpResponse {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// Only https, also for redirects (at most a few, each one checked before it is followed). Errors
// are the reason alone; callers say what failed.
Result<HttpResponse> http_get(const HttpGet& request);

}  // namespace inkora::shell
