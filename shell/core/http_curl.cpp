// The HTTPS client: libcurl with its system CA store.
#include <curl/curl.h>

#include <chrono>
#include <limits>
#include <mutex>

#include "inkora/shell/http.hpp"

namespace inkora::shell {
namespace {

// A server that does not answer within this time is taken as down.
constexpr long kConnectTimeoutSeconds = 30;
// A transfer slower than this many bytes a second for the period below is given up.
constexpr long kLowSpeedBytes = 1024;
constexpr long kLowSpeedSeconds = 60;
// curl's timer may end a transfer this much before the deadline it was given.
constexpr std::chrono::milliseconds kTimerSlack{100};
// Redirect chains longer than this are refused.
constexpr long kMaxRedirects = 5;

struct Sink {
  CURL* curl = nullptr;
  std::vector<std::uint8_t>* body = nullptr;
  std::size_t max_bytes = 0;
  bool too_large = false;
  bool reserved = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t len = size * n;
  if (!sink->reserved) {
    // The announced length is taken once so the body grows in one allocation, never copied.
    sink->reserved = true;
    curl_off_t announced = -1;
    if (curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced > 0) {
      if (static_cast<std::uint64_t>(announced) > sink->max_bytes) {
        sink->too_large = true;
        return 0;
      }
      sink->body->reserve(static_cast<std::size_t>(announced));
    }
  }
  if (sink->body->size() + len > sink->max_bytes) {
    sink->too_large = true;
    return 0;  // makes curl stop with a write error
  }
  sink->body->insert(sink->body->end(), data, data + len);
  return len;
}

void init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string describe(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

Result<HttpResponse> http_get(const HttpGet& request) {
  init_once();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return err("could not start the HTTP client");
  HttpResponse response;
  Sink sink{curl, &response.body, request.max_bytes};
  char error_text[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Redirects are followed here, one by one, so each address can be checked before it is asked.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.ca_bundle) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_bundle->c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  if (!request.user_agent.empty())
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

  const bool limited = request.time_limit.count() > 0;
  const auto deadline = std::chrono::steady_clock::now() + request.time_limit;
  const auto timed_out = [&] {
    return err("no complete answer within " + describe(request.time_limit));
  };
  std::string url = request.url;
  CURLcode rc = CURLE_OK;
  for (long hops = 0;; ++hops) {
    if (limited) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        curl_easy_cleanup(curl);
        return timed_out();
      }
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    }
    // A redirect's own body is not the answer.
    response.body.clear();
    sink.reserved = false;
    error_text[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    if (rc != CURLE_OK || response.status < 300 || response.status > 399) break;
    char* next = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || next == nullptr) break;
    if (hops + 1 > kMaxRedirects) {
      curl_easy_cleanup(curl);
      return err("more than " + std::to_string(kMaxRedirects) + " redirects");
    }
    url = next;
    if (request.check_redirect) {
      if (auto refused = request.check_redirect(url)) {
        curl_easy_cleanup(curl);
        return err(*refused);
      }
    }
  }
  curl_easy_cleanup(curl);
  if (sink.too_large) {
    return err("the answer is larger than " + std::to_string(request.max_bytes) + " bytes");
  }
  if (rc == CURLE_OPERATION_TIMEDOUT && limited &&
      std::chrono::steady_clock::now() >= deadline - kTimerSlack) {
    return timed_out();
  }
  if (rc != CURLE_OK) {
    std::string reason = error_text[0] != '\0' ? error_text : curl_easy_strerror(rc);
    return err(reason);
  }
  return response;
}

}  // namespace inkora::shell
