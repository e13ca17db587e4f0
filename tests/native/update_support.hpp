// Test support for updates: minisign keys and signatures made with the minisign tool, and the
// loopback HTTPS update server (tests/support/update-server.mjs).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host_fixture.hpp"
#include "inkora/shell/http.hpp"
#include "inkora/shell/updater.hpp"
#include "windowless_handle.hpp"

extern char** environ;

namespace inkora::testing {

// Standard base64 with padding. For example, the single byte 'M' (0x4D) gives the indices 19 and
// 16, so the result is "TQ==".
inline std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Encodes whole groups of three bytes, four characters per group. The one or two bytes left over
  // are padded below.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) |
                       std::uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = std::uint8_t(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Runs a program found on PATH with stdin and stdout on /dev/null and stderr inherited. It returns
// the exit status, or -1 when the program could not start or did not exit normally.
inline int run_quiet(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // posix_spawnp takes non-const char pointers, so the arguments point into a local copy.
  std::vector<std::string> copy = argv;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A minisign key pair made for the test run, without a password.
struct SigningKey {
  std::filesystem::path pub, sec;
  explicit SigningKey(const std::filesystem::path& dir)
      : pub(dir / "key.pub"), sec(dir / "key.sec") {
    std::filesystem::create_directories(dir);
    // Makes the key pair with minisign: -f overwrites old files and -W sets no password, so
    // signing later needs no input.
    EXPECT_EQ(run_quiet({"minisign", "-G", "-f", "-W", "-p", pub, "-s", sec}), 0);
  }
  // The `pubkey` setting: base64 of the public-key file.
  std::string setting() const { return base64(slurp(pub)); }
  // The signature file of `file`, prehashed unless `legacy`.
  std::string sign(const std::filesystem::path& file, const std::string& trusted = "inkora test",
                   bool legacy = false) const {
    const auto sig = file.string() + ".minisig";
    std::vector<std::string> argv = {"minisign", "-S", "-s", sec,  "-m",
                                     file,       "-x", sig,  "-t", trusted};
    // -l makes a legacy signature of the raw file instead of a prehashed one.
    if (legacy) argv.push_back("-l");
    EXPECT_EQ(run_quiet(argv), 0);
    return slurp(sig);
  }
};

// The loopback HTTPS server; lives for one test suite.
class UpdateServer {
 public:
  // Starts node on the server script, with the folder as its argument and pipes on its stdin and
  // stdout. The first line the server prints must be a JSON object with its port and CA.
  explicit UpdateServer(const std::filesystem::path& dir) : dir_(dir) {
    int in[2], out[2];
    // If a pipe cannot be made, port_ stays 0, which the suite's setup checks.
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string script = INKORA_SOURCE_DIR "/tests/support/update-server.mjs";
    std::string folder = dir.string();
    char node[] = "node";
    char* argv[] = {node, script.data(), folder.data(), nullptr};
    posix_spawnp(&pid_, "node", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    // Parsed without exceptions. A line that is not an object leaves port_ at 0 and ca_ empty.
    const auto j = shell::Json::parse(line, nullptr, false);
    if (j.is_object()) {
      port_ = j["port"].get<int>();
      ca_ = j["ca"].get<std::string>();
    }
  }
  ~UpdateServer() {
    // waitpid then blocks until the server has exited.
    if (stdin_ >= 0) close(stdin_);  // the server ends when its input closes
    if (pid_ > 0) {
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  int port() const { return port_; }
  const std::string& ca() const { return ca_; }
  std::filesystem::path www() const { return dir_ / "www"; }
  // Every address uses the host updates.localhost, the form the updater accepts.
  std::string url(const std::string& path) const {
    return "https://updates.localhost:" + std::to_string(port_) + path;
  }
  // Requests of one path so far.
  int count(const std::string& path) const {
    // Asks the server's /__stats page with a 1 MiB limit (1 << 20 bytes), trusting the server's
    // CA. It gives -1 when the request fails and 0 for a path never requested.
    auto r = shell::http_get({url("/__stats"), 1 << 20, ca_, "", {}, {}});
    if (!r) return -1;
    const auto j = shell::Json::parse(r->body.begin(), r->body.end(), nullptr, false);
    return j.contains(path) ? j[path].get<int>() : 0;
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
  std::string ca_;
};

// A running application as the update commands see it: the real updater plug-in, the
// managed state, automation on (so the test trust store applies).
class UpdateApp final : public testing::WindowlessHandle {
 public:
  explicit UpdateApp(const std::string& pubkey) {
    config_.product_name = "Inkora";
    config_.version = "0.4.0";
    config_.identifier = "com.brenlow.inkora";
    // Any pubkey is accepted here, including the empty one that UpdatesOffWithoutAKey uses.
    auto r = plugin_.setup(
        *this, shell::Json{{"pubkey", pubkey}, {"windows", {{"installMode", "passive"}}}});
    EXPECT_TRUE(r.ok()) << r.error();
  }
  const shell::AppConfig& config() const override { return config_; }
  const shell::PackageInfo& package_info() const override { return info_; }
  shell::StateMap& state() override { return state_; }
  shell::Runtime& runtime() override { return runtime_; }
  shell::SerialQueue& file_queue() override { return files_; }
  shell::Folders folders() const override { return {}; }
  // Only "updater" is found; every other plug-in name yields null.
  shell::Plugin* plugin(std::string_view name) override {
    return name == "updater" ? &plugin_ : nullptr;
  }
  // Records the exit code instead of ending the test process.
  void exit(int code) override { exits.push_back(code); }
  bool automation() const override { return true; }

  std::vector<int> exits;

 private:
  shell::AppConfig config_;
  shell::PackageInfo info_;
  shell::StateMap state_;
  shell::updater::UpdaterPlugin plugin_;
  // The runtime is built with the value 2. ASlowDownloadLeavesTheRuntimeFree counts on the runtime
  // having two workers.
  shell::Runtime runtime_{2};
  shell::SerialQueue files_;
};

}  // namespace inkora::testing
