// One HTTPS GET into memory, with certificate and host checks, time limits and a size cap.
#pragma once

#include <cstddef>
#include <cstdint>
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
};

struct HttpResponse {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// Only https, also for redirects. Errors are the reason alone; callers say what failed.
Result<HttpResponse> http_get(const HttpGet& request);

}  // namespace inkora::shell
