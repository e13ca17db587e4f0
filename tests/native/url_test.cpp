// The absolute-URL parser against the shared conformance cases, and the texts of its failures.
#include "inkora/shell/url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "nlohmann/json.hpp"

namespace inkora::shell {
namespace {

// Cases the platform's ICU (72, Unicode 15.0 IDNA processing) answers with a punycode error
// where the cases follow a later IDNA revision that accepts these "xn--" labels.
const std::set<std::string> kKnownDifferences = {
    "http://a.b.c.xn--pokxncvks",
    "http://10.0.0.xn--pokxncvks",
    "http://a.b.c.XN--pokxncvks",
    "http://a.b.c.Xn--pokxncvks",
    "http://10.0.0.XN--pokxncvks",
    "http://10.0.0.xN--pokxncvks",
    "file://xn--/p",
    "https://xn--/",
};

// Only cases with a null base are checked, each parsed on its own and reduced to one line of text,
// and mismatches are gathered and reported after the summary, so a single run shows every
// unexpected case instead of stopping at the first.
TEST(UrlConformance, EveryCaseWithoutABase) {
  std::ifstream in(INKORA_SOURCE_DIR "/tests/fixtures/url/urltestdata.json");
  ASSERT_TRUE(in) << "conformance cases missing";
  const auto cases = nlohmann::json::parse(in);
  int total = 0, passed = 0;
  std::vector<std::string> unexpected;
  for (const auto& c : cases) {
    // Entries that are not objects, and cases resolved against a base, are skipped and not counted
    // in total.
    if (!c.is_object() || !c["base"].is_null()) continue;
    ++total;
    const std::string input = c["input"];
    const auto url = parse_url(input);
    std::string got, want;
    // A case marked as failing passes only if parse_url fails too; a URL that parses anyway is
    // shown by its href.
    if (c.value("failure", false)) {
      want = "failure";
      got = url ? "parsed as " + url->href() : "failure";
    } else {
      std::string port_text = c["port"];
      // The expected protocol must carry its own colon to match scheme + ":", and an empty port
      // text matches an absent port, e.g. "https: a.example " on both sides.
      want = std::string(c["protocol"]) + " " + std::string(c["hostname"]) + " " + port_text;
      got = url ? url->scheme + ": " + url->hostname() + " " +
                      (url->port ? std::to_string(*url->port) : std::string())
                : "failure: " + url.error();
    }
    if (got == want) {
      ++passed;
    } else if (!kKnownDifferences.contains(input)) {
      // A mismatch on a listed input is tolerated silently; any other keeps input, result and
      // expectation for the report.
      unexpected.push_back(input + " -> " + got + " (want " + want + ")");
    }
  }
  // The count is printed whether or not any case failed.
  std::printf("URL conformance: %d of %d cases without a base\n", passed, total);
  for (const auto& u : unexpected) ADD_FAILURE() << u;
}

// Each input must fail with exactly this error text.
TEST(UrlParse, FailureTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"/downloads/inkora.json", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"https://", "empty host"},
      {"https://user@/x", "empty host"},
      {"https://a.example:99999/", "invalid port number"},
      {"https://a.example:8x/", "invalid port number"},
      {"https://1.2.3.256/", "invalid IPv4 address"},
      {"https://[::1/", "invalid IPv6 address"},
      {"https://a<b/", "invalid domain character"},
      {"https://xn--a.example/", "invalid international domain name"},
  };
  for (const auto& [input, text] : cases) {
    const auto url = parse_url(input);
    // Stopping here means error() is only read from a failed parse.
    ASSERT_FALSE(url) << input;
    EXPECT_EQ(url.error(), text) << input;
  }
}

// Each href shows one normalization: case folding, default port dropped, dot segments resolved,
// space encoded, punycode, IPv4 shorthand, IPv6 compression, and stripped whitespace.
TEST(UrlParse, Parts) {
  struct Case {
    const char* input;
    const char* href;
  };
  const Case cases[] = {
      {"HTTPS://Updates.Example.COM:8443/downloads/inkora.json",
       "https://updates.example.com:8443/downloads/inkora.json"},
      {"https://updates.example:443/a/../b/./c?x y#f", "https://updates.example/b/c?x%20y#f"},
      {"https://BÜCHER.example/", "https://xn--bcher-kva.example/"},
      {"https://0x7f.1/", "https://127.0.0.1/"},
      {"https://[0:0:0:0:0:0:0:1]:9/", "https://[::1]:9/"},
      {"  https://u:p@h.example\t/p\n", "https://u:p@h.example/p"},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.input);
    // A failed parse ends the test and prints its error.
    ASSERT_TRUE(url) << c.input << ": " << url.error();
    EXPECT_EQ(url->href(), c.href);
  }
}

}  // namespace
}  // namespace inkora::shell
