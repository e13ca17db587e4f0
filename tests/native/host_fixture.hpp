// A stand-in for the running application: real folders under a fresh temporary root.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "board_store.hpp"
#include "inkora/shell/shell.hpp"
#include "windowless_handle.hpp"

namespace inkora::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "inkora-test-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Not final: a test that needs the host's watch or page calls adds them in a subclass.
class FakeApp : public testing::WindowlessHandle {
 public:
  explicit FakeApp(shell::Folders folders) : folders_(std::move(folders)) {
    config_.identifier = "com.brenlow.inkora";
    // As the application manages it: the board commands reach the window's store.
    EXPECT_TRUE(state_.manage(std::make_shared<BoardStore>()));
  }
  const shell::AppConfig& config() const override { return config_; }
  const shell::PackageInfo& package_info() const override { return info_; }
  shell::StateMap& state() override { return state_; }
  shell::Runtime& runtime() override { return runtime_; }
  shell::SerialQueue& file_queue() override { return files_; }
  shell::Folders folders() const override { return folders_; }
  shell::Plugin* plugin(std::string_view) override { return nullptr; }
  void exit(int) override { ADD_FAILURE() << "exit called"; }
  bool automation() const override { return false; }

  shell::Folders folders_;

 private:
  shell::AppConfig config_;
  shell::PackageInfo info_;
  shell::StateMap state_;
  shell::Runtime runtime_{1};
  shell::SerialQueue files_;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::filesystem::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// The unprivileged "nobody" user and group: root passes every access check, nobody does not.
inline constexpr uid_t kNobody = 65534;

// Runs `body` in a forked child and gives back the text it answered. The child only reports
// through a pipe and ends with _exit: no test assertions and no destructors of the parent's
// objects run there. Nothing when the child could not report.
inline std::optional<std::string> in_child(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string report = body();
    for (std::string_view rest = report; !rest.empty();) {
      const ssize_t w = ::write(fds[1], rest.data(), rest.size());
      if (w <= 0) break;
      rest.remove_prefix(std::size_t(w));
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buf[256];
  for (ssize_t r; (r = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    report.append(buf, std::size_t(r));
  }
  ::close(fds[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return std::nullopt;
  return report;
}

// In a child: becomes the unprivileged user when running as root. False when that failed.
inline bool become_unprivileged() {
  if (::getuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

// In a child: files may grow to `bytes` only; a longer write fails with "File too large", as a
// full disk fails it part-way.
inline void limit_file_size(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit lim{bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &lim);
}

}  // namespace inkora::testing
