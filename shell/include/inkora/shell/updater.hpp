// The update plug-in: check one manifest endpoint, download and verify a signed package, and
// install it in place of the running executable.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inkora/shell/minisign.hpp"
#include "inkora/shell/shell.hpp"
#include "inkora/shell/url.hpp"

namespace inkora::shell::updater {

// The manifest is a small JSON document; anything bigger is not one.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;
// Far above any real package (the executable is a few tens of MB), low enough that a hostile
// server cannot make the board run out of memory.
inline constexpr std::size_t kMaxPackageBytes = std::size_t{256} << 20;
// A manifest is a few hundred bytes: a server that takes longer than this to send it is stuck
// or hostile.
inline constexpr std::chrono::milliseconds kManifestTimeLimit{60'000};
// The package's limit is scaled to the size cap: the whole cap at this average rate (a slow
// school line still manages it many times over), plus the manifest's minute for the set-up.
// A server that drips the package just above curl's low-speed floor is cut off, not waited
// on for days.
inline constexpr std::size_t kPackageMinBytesPerSecond = std::size_t{256} << 10;
inline constexpr std::chrono::milliseconds package_time_limit(std::size_t max_bytes) {
  return kManifestTimeLimit +
         std::chrono::milliseconds(max_bytes / kPackageMinBytesPerSecond * 1000);
}
// Names the test-only trust store; read only when the shell runs under automation.
inline constexpr const char* kTestCaEnv = "INKORA_TEST_UPDATE_CA";
// Test-only time limits in milliseconds, read only under automation, so that a test of a stuck
// server runs in seconds.
inline constexpr const char* kTestManifestLimitEnv = "INKORA_TEST_UPDATE_MANIFEST_LIMIT_MS";
inline constexpr const char* kTestPackageLimitEnv = "INKORA_TEST_UPDATE_PACKAGE_LIMIT_MS";
// What a package's trusted comment starts with, before the version it is signed as.
inline constexpr std::string_view kSignedName = "inkora";

// An offered update as the check found it; install consumes it.
struct UpdateRecord {
  std::string version;
  std::optional<std::string> notes;
  std::string download_url;
  std::string signature;  // the minisign signature file's text
  std::string current_version;
  std::string target;  // the manifest's platform key, e.g. "linux-x86_64"
};

struct Config {
  std::string pubkey;  // base64 of a minisign public-key file; empty: updates are off
  std::string install_mode = "passive";
  std::vector<Url> endpoints;
  std::string current_version;
  std::string target;
  std::optional<std::string> ca_bundle;  // tests only: trust these roots instead of the system's
  std::size_t max_package_bytes = kMaxPackageBytes;
  std::chrono::milliseconds manifest_time_limit = kManifestTimeLimit;
  std::chrono::milliseconds package_time_limit = updater::package_time_limit(kMaxPackageBytes);
  // Every address the manifest leads to (redirects, the package and its redirects) must be an
  // https address whose host ends with "." + this domain; empty: any https address.
  std::string allowed_domain;
  std::string user_agent;
  std::function<void(int)> exit;     // ends the process; install calls it with 0
  std::filesystem::path executable;  // what install replaces; empty: the running executable
  std::optional<std::vector<std::string>> restart_args;  // empty: the running process's
  bool restart_after_exit = true;  // tests whose exit function returns start it at once
};

// Replaces the endpoint list; refuses an empty one.
Result<void> set_endpoints(Config& config, std::vector<Url> endpoints);

class Updater {
 public:
  // Refuses a configuration without a valid key ("updates are off …" when it is empty).
  static Result<Updater> build(Config config);
  // Nothing when the manifest offers no version newer than the running one.
  Result<std::optional<UpdateRecord>> check() const;
  // The package's bytes, verified against the record's signature, whose trusted comment must
  // name the record's version.
  Result<std::vector<std::uint8_t>> download(const UpdateRecord& record) const;
  // Verifies again, puts the package in place of the executable, starts it with the same
  // arguments and ends the process with status 0. Returns only on failure (or when the exit
  // function returns, as in tests).
  Result<void> install(UpdateRecord record, std::vector<std::uint8_t> bytes) const;

 private:
  Updater(Config config, minisign::PublicKey key) : config_(std::move(config)), key_(key) {}
  Config config_;
  minisign::PublicKey key_;
};

class UpdaterPlugin final : public Plugin {
 public:
  std::string name() const override { return "updater"; }
  // Reads `pubkey` and `windows`.`installMode`; a value it cannot read fails the build.
  Result<void> setup(AppHandle& app, const Json& config) override;
  // A configuration with the plug-in's settings and the running application's facts.
  Result<Config> new_config() const;

 private:
  AppHandle* app_ = nullptr;
  std::string pubkey_;
  std::string install_mode_ = "passive";
};

// True when `host` ends with "." + `domain` (the bare domain itself is refused).
bool host_under_domain(std::string_view host, std::string_view domain);

// The trusted comment a package offered as `version` must carry: "inkora 0.5.0".
std::string signed_comment(std::string_view version);

// Semantic-version order: <0, 0 or >0; nothing when either text is no semantic version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// The manifest's platform key of this build, e.g. "linux-x86_64".
std::string platform_target();

// Platform parts.
// Writes the package into a private folder beside `executable`, flushes it, gives it the
// executable's mode and renames it over the executable. On failure nothing has changed.
Result<void> replace_executable(const std::filesystem::path& executable,
                                std::span<const std::uint8_t> bytes);
// Starts the program detached from this process (own session), with these arguments; with
// `after_exit`, the program starts once this process has ended.
Result<void> start_detached(const std::filesystem::path& executable,
                            const std::vector<std::string>& args, bool after_exit);
std::filesystem::path running_executable();
std::vector<std::string> running_args();

}  // namespace inkora::shell::updater
