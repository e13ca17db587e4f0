// The HTTPS client: libcurl with its system CA store.
#include <curl/curl.h>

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

}  // namespace

Result<HttpResponse> http_get(const HttpGet& request) {
  init_once();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return err("could not start the HTTP client");
  HttpResponse response;
  Sink sink{curl, &response.body, request.max_bytes};
  char error_text[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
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
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  curl_easy_cleanup(curl);
  if (sink.too_large) {
    return err("the answer is larger than " + std::to_string(request.max_bytes) + " bytes");
  }
  if (rc != CURLE_OK) {
    std::string reason = error_text[0] != '\0' ? error_text : curl_easy_strerror(rc);
    return err(reason);
  }
  return response;
}

}  // namespace inkora::shell
