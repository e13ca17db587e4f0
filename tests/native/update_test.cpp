// Update verification, version order, the update commands against a loopback HTTPS server,
// and the Linux install.
#include "update.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <thread>

#include "dispatch.hpp"
#include "inkora/shell/minisign.hpp"
#include "update_support.hpp"

namespace inkora {
namespace {

namespace fs = std::filesystem;
using shell::updater::compare_versions;

// A started package has this long to show it ran: far past a shell's start on a loaded machine.
constexpr std::chrono::seconds kStartedWithin{60};
// How often the test looks for what it wrote.
constexpr std::chrono::milliseconds kLookEvery{25};
using testing::slurp;
using testing::spit;
using testing::TempDir;
using testing::UpdateApp;

// A view of the string's bytes, valid only while `s` lives and is unchanged.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(UpdateVersions, SemanticOrder) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> order;
  };
  // nullopt marks versions that are not semantic versions: two parts, a "v" prefix, a leading
  // zero, or an empty pre-release.
  const Case cases[] = {
      {"0.5.0", "0.4.0", 1},
      {"0.4.0", "0.4.0", 0},
      {"0.3.9", "0.4.0", -1},
      {"0.10.0", "0.9.9", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.5.0-beta.1", "0.5.0", -1},  // a pre-release comes before its release
      {"0.5.0-beta.2", "0.5.0-beta.10", -1},
      {"0.5.0-alpha", "0.5.0-1", 1},  // numeric identifiers sort first
      {"0.5.0-rc.1", "0.5.0-rc", 1},
      {"0.5.0+build.7", "0.5.0", 0},  // build metadata has no order
      {"0.5", "0.4.0", std::nullopt},
      {"v0.5.0", "0.4.0", std::nullopt},
      {"0.05.0", "0.4.0", std::nullopt},
      {"0.5.0-", "0.4.0", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = compare_versions(c.a, c.b);
    // Reduces any answer to its sign, so the table need not know how large the numbers from
    // compare_versions are. For example, 5 becomes 1.
    if (got) *got = (*got > 0) - (*got < 0);
    EXPECT_EQ(got, c.order) << c.a << " vs " << c.b;
  }
}

// One temporary folder and two key pairs serve the whole suite. They are plain pointers because
// the suite's static setup makes them.
class Signatures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    key_ = new testing::SigningKey(dir_->path() / "k1");
    other_ = new testing::SigningKey(dir_->path() / "k2");
  }
  // The keys are deleted before the folder that holds their files.
  static void TearDownTestSuite() {
    delete key_;
    delete other_;
    delete dir_;
  }
  // Dereferences the result even after a failed expectation; every case then fails loudly instead.
  static shell::minisign::PublicKey public_key(const testing::SigningKey& k) {
    auto key = shell::minisign::parse_public_key(slurp(k.pub));
    EXPECT_TRUE(key.ok());
    return *key;
  }
  static inline TempDir* dir_;
  static inline testing::SigningKey* key_;
  static inline testing::SigningKey* other_;
};

TEST_F(Signatures, VerifyTable) {
  const std::string package = "#!/bin/sh\necho new version\n";
  const fs::path file = dir_->path() / "package";
  spit(file, package);
  const std::string hashed = key_->sign(file, "inkora 0.5.0");
  const std::string legacy = key_->sign(file, "inkora 0.5.0", true);
  const std::string foreign = other_->sign(file);
  // Replaces only the first occurrence of `from`, which must be present.
  auto replace = [](std::string s, const std::string& from, const std::string& to) {
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    const char* name;
    std::string message;
    std::string signature;
    const char* error;  // nullptr: verifies
  };
  // nullptr marks a case that must verify. For every other case, its text must appear in the
  // error.
  const Case cases[] = {
      {"prehashed", package, hashed, nullptr},
      {"legacy", package, legacy, nullptr},
      {"tampered package", package + " ", hashed, "does not match its signature"},
      {"tampered legacy package", "x" + package, legacy, "does not match its signature"},
      {"tampered trusted comment", package, replace(hashed, "inkora 0.5.0", "inkora 9.9.9"),
       "trusted comment was altered"},
      {"wrong key", package, foreign, "not with the update key"},
      {"three lines", package, hashed.substr(0, hashed.rfind('\n', hashed.size() - 2) + 1),
       "expected four lines"},
      {"not base64", package, replace(hashed, "\nR", "\n*"), "malformed signature line"},
      {"unknown algorithm", package,
       "untrusted comment: x\n" + testing::base64(std::string(74, 'Z')) + "\ntrusted comment: x\n" +
           testing::base64(std::string(64, 'Z')) + "\n",
       "unknown signature algorithm"},
      {"empty", package, "", "expected four lines"},
  };
  // Every case is checked against key_'s public key. The foreign signature, made with other_, must
  // therefore fail as the wrong key.
  const auto key = public_key(*key_);
  for (const auto& c : cases) {
    auto r = shell::minisign::verify(key, bytes_of(c.message), c.signature);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.error();
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_NE(r.error().find(c.error), std::string::npos) << c.name << ": " << r.error();
    }
  }
}

TEST_F(Signatures, PublicKeyFiles) {
  const std::string good = slurp(key_->pub);
  EXPECT_TRUE(shell::minisign::parse_public_key(good).ok());
  // The setting is the base64 of the whole public-key file, so its length is fixed for every key.
  EXPECT_EQ(key_->setting().size(), 152u);  // the form the build setting takes
  // Refused files: the empty text, the file without its first line, the file with its last
  // characters cut, and the file with an extra line.
  for (const std::string& bad : {std::string(), good.substr(good.find('\n') + 1),
                                 good.substr(0, good.size() - 5) + "\n", good + "extra\n"}) {
    EXPECT_FALSE(shell::minisign::parse_public_key(bad).ok()) << bad;
  }
}

// ---- the commands against the loopback server ----

class UpdateCommands : public Signatures {
 protected:
  // Adds the loopback server and points the updater's test CA variable at its certificate. The
  // variable is set for the whole suite and removed after the server is gone.
  static void SetUpTestSuite() {
    Signatures::SetUpTestSuite();
    server_ = new testing::UpdateServer(dir_->path() / "server");
    // A server that gave no port fails the suite here, before any test runs.
    ASSERT_GT(server_->port(), 0) << "update server did not start";
    ::setenv(shell::updater::kTestCaEnv, server_->ca().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete server_;
    ::unsetenv(shell::updater::kTestCaEnv);
    Signatures::TearDownTestSuite();
  }

  // Publishes `package` as version `version` under /v/<name>, signed by `signer`.
  static void publish(const std::string& version, std::optional<std::string> notes,
                      const std::string& name, const std::string& package,
                      const testing::SigningKey& signer, std::string signature = {},
                      std::string address = {}) {
    // Writes the package under /v/name. Unless a signature is given, it is signed with the trusted
    // comment "inkora <version>", the form the updater requires.
    const fs::path www = server_->www();
    fs::create_directories(www / "v");
    spit(www / "v" / name, package);
    if (signature.empty()) signature = signer.sign(www / "v" / name, "inkora " + version);
    if (address.empty()) address = server_->url("/v/" + name);
    // The manifest gives notes as a string, or null when there are none, and one platform entry
    // for this target. The signature file is base64-encoded in it.
    shell::Json manifest = {{"version", version}};
    manifest["notes"] = notes ? shell::Json(*notes) : shell::Json();
    manifest["platforms"] = {{shell::updater::platform_target(),
                              {{"url", address}, {"signature", testing::base64(signature)}}}};
    spit(www / "inkora.json", manifest.dump());
  }

  // "localhost" is the domain argument: update addresses must be on updates.localhost, as
  // EndpointRules shows.
  Result<std::optional<update::UpdateInfo>> fetch(const std::string& endpoint) {
    return update::update_fetch_under(app_, pending_, endpoint, "localhost");
  }
  Result<std::optional<update::UpdateInfo>> fetch() { return fetch(server_->url("/inkora.json")); }
  // Reads the held version under the slot's lock, since fetches may write the slot from other
  // threads.
  std::optional<std::string> held_version() {
    std::lock_guard lock(pending_.mutex);
    return pending_.slot ? std::optional(pending_.slot->record.version) : std::nullopt;
  }

  static inline testing::UpdateServer* server_;
  // Each test gets a fresh app and slot. key_ already exists because the suite's setup runs before
  // any test.
  UpdateApp app_{key_->setting()};
  update::Pending pending_;
};

// The published 0.4.0 equals the app's version, so every accepted endpoint answers null. Scheme
// and host letters may be any case, but the scheme must be https and the host exactly
// updates.localhost.
TEST_F(UpdateCommands, EndpointRules) {
  publish("0.4.0", std::nullopt, "same", "x", *key_);
  const std::string port = std::to_string(server_->port());
  struct Case {
    std::string endpoint;
    std::string error;  // empty: accepted (answers null: no newer version)
  };
  const Case cases[] = {
      {"https://updates.localhost:" + port + "/inkora.json", ""},
      {"HTTPS://UPDATES.LocalHost:" + port + "/inkora.json", ""},
      {"http://updates.localhost:" + port + "/inkora.json",
       "not an update server: http://updates.localhost:" + port + "/inkora.json"},
      {"https://localhost:" + port + "/inkora.json",
       "not an update server: https://localhost:" + port + "/inkora.json"},
      {"https://updateslocalhost/inkora.json",
       "not an update server: https://updateslocalhost/inkora.json"},
      {"https://updates.localhost.example/inkora.json",
       "not an update server: https://updates.localhost.example/inkora.json"},
      {"HTTP://Updates.LOCALHOST/x", "not an update server: HTTP://Updates.LOCALHOST/x"},
      {"https://[::1]/inkora.json", "not an update server: https://[::1]/inkora.json"},
      {"mailto:a@updates.localhost", "not an update server: mailto:a@updates.localhost"},
      {"/downloads/inkora.json", "relative URL without a base"},
      {"https://updates.localhost:99999/", "invalid port number"},
      {"https://:443/inkora.json", "empty host"},
  };
  // Errors from URL parsing are passed through unchanged, as the last three cases show.
  for (const auto& c : cases) {
    auto r = fetch(c.endpoint);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.endpoint << ": " << r.error();
      EXPECT_FALSE(r->has_value()) << c.endpoint;
    } else {
      ASSERT_FALSE(r.ok()) << c.endpoint;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST_F(UpdateCommands, FetchHoldsReusesAndKeeps) {
  const std::string v5 = "#!/bin/sh\necho 0.5.0\n";
  // Nothing newer: null, and the slot stays empty.
  for (const char* old : {"0.4.0", "0.3.9"}) {
    publish(old, "old", "old", "x", *key_);
    auto r = fetch();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_FALSE(r->has_value());
  }
  // A version that is not newer never downloads its package.
  EXPECT_EQ(server_->count("/v/old"), 0);

  publish("0.5.0", "first notes", "p5", v5, *key_);
  auto r = fetch();
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ(update::to_json(**r), R"({"version":"0.5.0","notes":"first notes"})");
  EXPECT_EQ(server_->count("/v/p5"), 1);

  // The same version again, with new notes: answered from the held record, no download.
  publish("0.5.0", "changed notes", "p5", v5, *key_);
  // The record kept from the first fetch answers, so the changed notes are not seen and the
  // package is not fetched again.
  r = fetch();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(update::to_json(**r), R"({"version":"0.5.0","notes":"first notes"})");
  EXPECT_EQ(server_->count("/v/p5"), 1);

  // Failures of a newer version's download keep the held package.
  const std::string v6 = "#!/bin/sh\necho 0.6.0\n";
  struct Failure {
    const char* name;
    std::function<void()> arrange;
    const char* error;
  };
  // Each arrange step builds on the one before, so the order matters. "truncated body" relies on
  // the republished p6, "bad signature" removes the truncate marker and signs p5's bytes, and the
  // last three overwrite the manifest.
  const fs::path www = server_->www();
  const Failure failures[] = {
      {"missing package",
       [&] {
         publish("0.6.0", "six", "p6", v6, *key_);
         fs::remove(www / "v" / "p6");
       },
       "status 404"},
      {"truncated body",
       [&] {
         publish("0.6.0", "six", "p6", v6, *key_);
         // An empty "p6.truncate" file is placed beside the package, and the download is then
         // expected to fail.
         spit(www / "v" / "p6.truncate", "");
       },
       "update download failed"},
      {"bad signature",
       [&] {
         fs::remove(www / "v" / "p6.truncate");
         publish("0.6.0", "six", "p6", v6, *key_, key_->sign(www / "v" / "p5"));
       },
       "does not match its signature"},
      {"wrong key", [&] { publish("0.6.0", "six", "p6", v6, *other_); }, "not with the update key"},
      {"manifest missing", [&] { fs::remove(www / "inkora.json"); }, "status 404"},
      {"manifest not JSON", [&] { spit(www / "inkora.json", "<html>"); }, "not a JSON object"},
      {"manifest nested past the bound",
       [&] {
         // 65 nested arrays go past the parser's depth bound. That case is reported like any
         // manifest that is not an object.
         spit(www / "inkora.json",
              R"({"version":"0.6.0","x":)" + std::string(65, '[') + std::string(65, ']') + "}");
       },
       "not a JSON object"},
      {"no package for this platform",
       [&] { spit(www / "inkora.json", R"({"version":"0.6.0","platforms":{}})"); },
       "no package for"},
  };
  // After every failure the slot must still hold 0.5.0.
  for (const auto& f : failures) {
    f.arrange();
    auto failed = fetch();
    ASSERT_FALSE(failed.ok()) << f.name;
    EXPECT_NE(failed.error().find(f.error), std::string::npos) << f.name << ": " << failed.error();
    EXPECT_EQ(held_version(), "0.5.0") << f.name;
  }

  // A good download of a newer version replaces the held one; no notes answer null.
  publish("0.6.0", std::nullopt, "p6", v6, *key_);
  r = fetch();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(update::to_json(**r), R"({"version":"0.6.0","notes":null})");
  EXPECT_EQ(held_version(), "0.6.0");
  {
    std::lock_guard lock(pending_.mutex);
    // The held bytes are exactly the new package. The lock is held because the slot is shared.
    EXPECT_EQ(std::string(pending_.slot->bytes.begin(), pending_.slot->bytes.end()), v6);
  }

  // An older offer afterwards answers null and leaves the package.
  publish("0.4.0", std::nullopt, "old", "x", *key_);
  r = fetch();
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(held_version(), "0.6.0");
}

TEST_F(UpdateCommands, TheTrustedCommentMustNameTheOfferedVersion) {
  const std::string package = "#!/bin/sh\necho 0.10.0\n";
  const fs::path file = server_->www() / "v" / "p10";
  publish("0.10.0", "ten", "p10", package, *key_);
  // Validly signed by the update key each time, but as something other than "inkora 0.10.0".
  for (const char* comment :
       {"inkora 0.3.0", "inkora 0.10", "inkora 0.10.0 ", "Inkora 0.10.0", "inkora test"}) {
    // The comment must equal "inkora <version>" exactly. Another version, a short version, a
    // trailing space, a capital letter and the generic test comment are all refused, and nothing
    // is held.
    publish("0.10.0", "ten", "p10", package, *key_, key_->sign(file, comment));
    auto r = fetch();
    ASSERT_FALSE(r.ok()) << '"' << comment << '"';
    EXPECT_EQ(r.error(), "the package is signed as \"" + std::string(comment) +
                             "\", not as the offered version 0.10.0: its trusted comment must "
                             "read \"inkora 0.10.0\"");
    EXPECT_FALSE(held_version()) << comment;
  }
  publish("0.10.0", "ten", "p10", package, *key_);
  auto r = fetch();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(held_version(), "0.10.0");
}

// Every address must be https on updates.localhost: the manifest endpoint, the package address and
// any redirect either one follows.
TEST_F(UpdateCommands, EveryAddressTheManifestLeadsToIsAnUpdateServer) {
  const std::string port = std::to_string(server_->port());
  const fs::path www = server_->www();
  const std::string pkg = "#!/bin/sh\necho 0.11.0\n";
  const auto on = [&](const std::string& host, const std::string& path) {
    return "https://" + host + ":" + port + path;
  };
  struct Case {
    const char* name;
    std::string manifest_redirect;  // where /moved.json sends the check; empty: no redirect
    std::string package_address;    // the manifest's package address; empty: /v/p11
    std::string package_redirect;   // where /v/p11 sends the download; empty: no redirect
    std::string error;              // empty: downloaded
  };
  // Empty fields mean no redirect, the default package address, and a successful download.
  const Case cases[] = {
      {"manifest to the bare domain", on("localhost", "/inkora.json"), "", "",
       "update check failed: not an update server: " + on("localhost", "/inkora.json")},
      {"manifest to an address", on("127.0.0.1", "/inkora.json"), "", "",
       "update check failed: not an update server: " + on("127.0.0.1", "/inkora.json")},
      {"package on the bare domain", "", on("localhost", "/v/p11"), "",
       "invalid update manifest: the package address is not an update server: " +
           on("localhost", "/v/p11")},
      {"package redirected off the domain", "", "", on("127.0.0.1", "/v/p11b"),
       "update download failed: not an update server: " + on("127.0.0.1", "/v/p11b")},
      {"package redirected to http", "", "", "http://updates.localhost:" + port + "/v/p11b",
       "update download failed: not an update server: http://updates.localhost:" + port +
           "/v/p11b"},
      {"both redirected within the domain", on("updates.localhost", "/inkora.json"), "",
       on("updates.localhost", "/v/p11b"), ""},
  };
  for (const auto& c : cases) {
    // Clears the redirect markers that the previous case left, so each case sees only its own.
    fs::remove(www / "moved.json.redirect");
    fs::remove(www / "v" / "p11.redirect");
    publish("0.11.0", "eleven", "p11", pkg, *key_, {}, c.package_address);
    spit(www / "v" / "p11b", pkg);
    if (!c.manifest_redirect.empty()) spit(www / "moved.json.redirect", c.manifest_redirect);
    if (!c.package_redirect.empty()) spit(www / "v" / "p11.redirect", c.package_redirect);
    // Counted before the fetch; a refused redirect target must not gain a request.
    const int fetched = server_->count("/v/p11b");
    auto r = fetch(server_->url(c.manifest_redirect.empty() ? "/inkora.json" : "/moved.json"));
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
      EXPECT_EQ(held_version(), "0.11.0") << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
      EXPECT_FALSE(held_version()) << c.name;
      // A refused address is never asked.
      EXPECT_EQ(server_->count("/v/p11b"), fetched) << c.name;
    }
  }
  fs::remove(www / "moved.json.redirect");
  fs::remove(www / "v" / "p11.redirect");
}

// Sets a test-only variable for one test.
class ScopedEnv {
 public:
  // Keeps only the pointer, so `name` must outlive this object. The names used here are constants.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

// The limits are given in milliseconds: 1000 for the manifest and 1500 for the package. The
// expected errors quote them.
TEST_F(UpdateCommands, DrippingServersAreCutOffAtTheTimeLimit) {
  ScopedEnv manifest_limit(shell::updater::kTestManifestLimitEnv, "1000");
  ScopedEnv package_limit(shell::updater::kTestPackageLimitEnv, "1500");
  const fs::path www = server_->www();
  // A manifest and a package sent at 1.2 KB/s: above curl's low-speed floor, so only the
  // overall limit ends them.
  publish("0.12.0", "twelve", "p12", std::string(40'000, '#'), *key_);
  // slow.json is the manifest padded with 40,000 spaces, so it is still valid JSON. It drips like
  // the package.
  spit(www / "slow.json", slurp(www / "inkora.json") + std::string(40'000, ' '));
  spit(www / "slow.json.drip", "120 100");
  spit(www / "v" / "p12.drip", "120 100");
  struct Case {
    std::string endpoint;
    std::string error;
  };
  // The first case stalls on the manifest. The second gets the manifest quickly, then stalls on
  // the package.
  const Case cases[] = {
      {server_->url("/slow.json"), "update check failed: no complete answer within 1 s"},
      {server_->url("/inkora.json"), "update download failed: no complete answer within 1500 ms"},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    auto r = fetch(c.endpoint);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.ok()) << c.endpoint;
    EXPECT_EQ(r.error(), c.error);
    // Well under 10 s shows the limit ended each transfer, not the whole drip.
    EXPECT_LT(took, std::chrono::seconds(10)) << c.endpoint;
  }
  EXPECT_FALSE(held_version());
  fs::remove(www / "slow.json.drip");
  fs::remove(www / "v" / "p12.drip");
}

TEST_F(UpdateCommands, ASlowDownloadLeavesTheRuntimeFree) {
  // Each slow download runs to this limit and they go one after the other, so the case takes
  // twice it: short, yet far longer than a local check of a few bytes needs.
  constexpr int kLimitMs = 1500;
  // Each slow download stops at 1500 ms. Two of them, one after the other, take at least 3000 ms.
  ScopedEnv package_limit(shell::updater::kTestPackageLimitEnv, std::to_string(kLimitMs));
  const fs::path www = server_->www();
  publish("0.13.0", "thirteen", "p13", std::string(40'000, '#'), *key_);
  spit(www / "v" / "p13.drip", "120 100");
  spit(www / "old.json", shell::Json{{"version", "0.4.0"}}.dump());

  const auto start = std::chrono::steady_clock::now();
  // As the dispatcher runs it: each fetch a task on the runtime's workers.
  auto invoke = [&](const std::string& endpoint) {
    // Shared, because the task may answer after this lambda has returned.
    auto answered = std::make_shared<std::promise<std::string>>();
    // Each fetch runs as a task on the app's runtime. The callback turns the result into the error
    // text, the offered version or "null".
    app_.runtime().spawn([this, endpoint, answered] {
      update::update_fetch_then(
          app_, pending_, endpoint, "localhost",
          [answered](Result<std::optional<update::UpdateInfo>> r) {
            answered->set_value(!r.ok() ? r.error() : r->has_value() ? (*r)->version : "null");
          });
    });
    return answered->get_future();
  };
  // As many slow downloads as the runtime has workers, then a check that offers nothing.
  std::vector<std::future<std::string>> slow;
  // Two slow downloads, one per worker. The quick check after them finds 0.4.0, which is not
  // newer.
  for (int i = 0; i < 2; ++i) slow.push_back(invoke(server_->url("/inkora.json")));
  auto quick = invoke(server_->url("/old.json"));
  // Free: the check is answered while both downloads still hold their workers.
  ASSERT_EQ(quick.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // The check was answered while neither download had finished.
  for (auto& f : slow) EXPECT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(quick.get(), "null");
  for (auto& f : slow) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(f.get(), "update download failed: no complete answer within 1500 ms");
  }
  // One download at a time: the second waited for the first.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * kLimitMs));
  fs::remove(www / "v" / "p13.drip");
}

// The "p7.delay" file holds each package request by 300, so the two fetches overlap. Both must
// download, adding two requests, and both must end holding 0.7.0.
TEST_F(UpdateCommands, OverlappingFetchesBothDownload) {
  publish("0.7.0", "seven", "p7", "#!/bin/sh\necho 0.7.0\n", *key_);
  spit(server_->www() / "v" / "p7.delay", "300");
  const int before = server_->count("/v/p7");
  auto a = std::async(std::launch::async, [&] { return fetch(); });
  auto b = std::async(std::launch::async, [&] { return fetch(); });
  auto ra = a.get(), rb = b.get();
  fs::remove(server_->www() / "v" / "p7.delay");
  ASSERT_TRUE(ra.ok() && rb.ok());
  EXPECT_EQ((*ra)->version, "0.7.0");
  EXPECT_EQ((*rb)->version, "0.7.0");
  EXPECT_EQ(server_->count("/v/p7") - before, 2);
  EXPECT_EQ(held_version(), "0.7.0");
}

TEST_F(UpdateCommands, UpdatesOffWithoutAKey) {
  publish("0.8.0", "eight", "p8", "x", *key_);
  // An app with an empty pubkey refuses before any request; the counts taken before must not
  // change.
  UpdateApp off("");
  const int manifests = server_->count("/inkora.json");
  // The shared slot is passed, but the refusal comes first and leaves it untouched.
  auto r = update::update_fetch_under(off, pending_, server_->url("/inkora.json"), "localhost");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "updates are off: this build has no update signing key");
  EXPECT_EQ(server_->count("/inkora.json"), manifests);
  EXPECT_EQ(server_->count("/v/p8"), 0);
}

// Install needs a held package. It checks the held bytes again, and on failure it drops them.
TEST_F(UpdateCommands, InstallWithNothingHeldAndAfterAFailedInstall) {
  auto r = update::update_install(app_, pending_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no update downloaded");

  // A held package whose bytes no longer match: the install's check refuses it.
  publish("0.9.0", "nine", "p9", "#!/bin/sh\necho 0.9.0\n", *key_);
  ASSERT_TRUE(fetch().ok());
  {
    std::lock_guard lock(pending_.mutex);
    // Appending a byte after the fetch makes the held bytes differ from the ones that were signed.
    pending_.slot->bytes.push_back('!');
  }
  r = update::update_install(app_, pending_);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("does not match its signature"), std::string::npos) << r.error();
  EXPECT_FALSE(held_version());
  // The failed install emptied the slot, so a second install finds nothing. No exit happened at
  // any point.
  r = update::update_install(app_, pending_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no update downloaded");
  EXPECT_TRUE(app_.exits.empty());
}

TEST_F(UpdateCommands, DispatchAnswersFromTheTask) {
  // dispatch_command finds the slot in the app's state, so a fresh one is managed here.
  app_.state().manage(std::make_shared<update::Pending>()).ok();
  // The app is a member of the fixture, not owned by this pointer, so the deleter does nothing.
  auto app = std::shared_ptr<shell::AppHandle>(&app_, [](shell::AppHandle*) {});
  struct Case {
    const char* name;
    shell::Json args;
    std::string answer;
  };
  // Argument errors, an endpoint off updates.localhost, and an install with nothing held. Each
  // answer comes from the task, possibly on another thread.
  const Case cases[] = {
      {"update_fetch", shell::Json::object(),
       R"("invalid args `endpoint` for command `update_fetch`: command update_fetch missing required key endpoint")"},
      {"update_fetch",
       {{"endpoint", 7}},
       R"("invalid args `endpoint` for command `update_fetch`: invalid type: integer `7`, expected a string")"},
      {"update_fetch",
       {{"endpoint", "https://updates.inkora.example.org/x"}},
       R"("not an update server: https://updates.inkora.example.org/x")"},
      {"update_install", shell::Json::object(), R"("no update downloaded")"},
  };
  for (const auto& c : cases) {
    std::promise<std::string> answered;
    shell::Invoke invoke;
    invoke.name = c.name;
    invoke.args = c.args;
    invoke.app = app;
    invoke.responder = shell::Responder([&](bool, std::string body) { answered.set_value(body); });
    EXPECT_TRUE(dispatch_command(invoke));
    auto f = answered.get_future();
    // Waits for the answer, since it may come after dispatch_command has returned.
    ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.name;
    EXPECT_EQ(f.get(), c.answer);
  }
}

// ---- the Linux install ----

class Install : public Signatures {
 protected:
  // An updater that installs over `exe` and starts it with `args`.
  shell::updater::Updater updater(const fs::path& exe, std::vector<std::string> args) {
    // The updater verifies with key_, installs over `exe` and records exits instead of ending the
    // test.
    shell::updater::Config c;
    c.pubkey = key_->setting();
    c.current_version = "0.4.0";
    c.target = shell::updater::platform_target();
    c.executable = exe;
    c.restart_args = std::move(args);
    c.exit = [this](int code) { exits_.push_back(code); };
    c.restart_after_exit = false;  // the exit above returns: start the package at once
    // Build must succeed for a usable config. value() on a failure would end the test.
    auto u = shell::updater::Updater::build(std::move(c));
    EXPECT_TRUE(u.ok());
    return std::move(u).value();
  }
  std::vector<int> exits_;
  TempDir tmp_;
};

// A good install replaces the executable's contents, keeps its 0755 mode, exits with 0, and starts
// the new program with the given arguments.
TEST_F(Install, ReplacesTheExecutableAndStartsIt) {
  const fs::path app_dir = tmp_.path() / "app";
  fs::create_directories(app_dir);
  const fs::path exe = app_dir / "inkora";
  spit(exe, "old program");
  fs::permissions(exe, fs::perms(0755));
  const fs::path marker = tmp_.path() / "ran";
  // The new program writes its arguments to the marker: echo joins "$@" with spaces.
  const std::string package = "#!/bin/sh\necho \"$@\" > '" + marker.string() + "'\n";
  spit(tmp_.path() / "package", package);
  shell::updater::UpdateRecord record;
  record.version = "0.5.0";
  record.signature = key_->sign(tmp_.path() / "package", "inkora 0.5.0");

  // "two words" is one argument. The marker's text shows it arrives whole among the arguments.
  auto r = updater(exe, {exe.string(), "--automation", "two words"})
               .install(record, {package.begin(), package.end()});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(exits_, std::vector<int>{0});
  EXPECT_EQ(slurp(exe), package);
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // Only the executable is left: the private staging folder is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(app_dir), fs::directory_iterator()), 1);
  // The started package writes its marker when it runs, however long a loaded machine takes.
  const auto deadline = std::chrono::steady_clock::now() + kStartedWithin;
  // Polls every 25 ms for up to 60 s.
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kLookEvery);
  }
  EXPECT_EQ(slurp(marker), "--automation two words\n");
}

// Installs `package` as the unprivileged user "nobody" when run as root (as is otherwise), in a
// child process; answers "installed" or the install's error text.
std::string install_as_nobody(auto& updater, const shell::updater::UpdateRecord& record,
                              const std::string& package) {
  // The child does the install and sends its report through the pipe; the parent reads until end
  // of file.
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string report;
    // The group is dropped before the user. Once the user is no longer root, changing the group
    // would fail.
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      report = "could not become nobody";
    } else {
      auto r = updater.install(record, {package.begin(), package.end()});
      report = r.ok() ? "installed" : r.error();
    }
    (void)!::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buf[256];
  // Reads to end of file, which comes when the child exits.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, std::size_t(n));
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return report;
}

TEST_F(Install, RefusedPackagesChangeNothing) {
  const fs::path app_dir = tmp_.path() / "app";
  fs::create_directories(app_dir);
  const fs::path exe = app_dir / "inkora";
  spit(exe, "old program");
  const std::string package = "#!/bin/sh\n";
  spit(tmp_.path() / "package", package);
  shell::updater::UpdateRecord record;
  record.version = "0.5.0";
  record.signature = key_->sign(tmp_.path() / "package", "inkora 0.5.0");

  // A package that does not verify is never written.
  auto r = updater(exe, {}).install(record, {'x'});
  // A single byte does not verify, and the executable is left as it was.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(slurp(exe), "old program");

  // Nor is one signed as another version than the one it is installed as.
  shell::updater::UpdateRecord older = record;
  older.signature = key_->sign(tmp_.path() / "package", "inkora 0.3.0");
  r = updater(exe, {}).install(older, {package.begin(), package.end()});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("must read \"inkora 0.5.0\""), std::string::npos) << r.error();
  EXPECT_EQ(slurp(exe), "old program");

  // A folder the user may not write: the OS error, nothing changed.
  fs::permissions(app_dir, fs::perms(0555));
  // Built before the folder's permissions matter; the install itself runs in the child.
  auto unprivileged = updater(exe, {});
  const std::string report = install_as_nobody(unprivileged, record, package);
  // Writing is allowed again before the checks, so a failed check does not stop the folder being
  // removed.
  fs::permissions(app_dir, fs::perms(0755));
  EXPECT_EQ(report, "Permission denied");
  EXPECT_EQ(slurp(exe), "old program");
  EXPECT_EQ(std::distance(fs::directory_iterator(app_dir), fs::directory_iterator()), 1);
}

TEST_F(Install, AnInstalledCopyTheUserMayNotReplaceStaysAsItWas) {
  // Skipped unless run as root. Only root can install a copy that another user then fails to
  // replace.
  if (::getuid() != 0) GTEST_SKIP() << "needs root to install a copy another user runs";
  // Installed by root into a prefix every user may read, then updated by an ordinary user.
  const fs::path prefix = tmp_.path() / "prefix";
  // Other users must be able to reach the prefix inside the temporary folder.
  fs::permissions(tmp_.path(), fs::perms(0755));
  ASSERT_EQ(testing::run_quiet({"cmake", "--install", INKORA_BINARY_DIR, "--prefix", prefix}), 0);
  const fs::path exe = prefix / "bin" / "inkora";
  const std::string installed = slurp(exe);
  const std::string package = "#!/bin/sh\necho 0.5.0\n";
  spit(tmp_.path() / "package", package);
  shell::updater::UpdateRecord record;
  record.version = "0.5.0";
  record.signature = key_->sign(tmp_.path() / "package", "inkora 0.5.0");
  // The ordinary user may run the installed copy but not replace it: the OS refuses, and the bin
  // folder keeps only the executable.
  auto as_user = updater(exe, {exe.string()});
  const std::string report = install_as_nobody(as_user, record, package);
  EXPECT_EQ(report, "Permission denied");
  EXPECT_EQ(slurp(exe), installed);
  EXPECT_EQ(std::distance(fs::directory_iterator(prefix / "bin"), fs::directory_iterator()), 1);
  EXPECT_TRUE(exits_.empty());
}

}  // namespace
}  // namespace inkora
