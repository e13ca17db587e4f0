// Linux install: the package is the new executable, renamed over the running one.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <system_error>

#include "inkora/shell/updater.hpp"

extern char** environ;

namespace inkora::shell::updater {
namespace {

Error os_error(int code) { return err(std::system_category().message(code)); }

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<void> replace_executable(const std::filesystem::path& executable,
                                std::span<const std::uint8_t> bytes) {
  struct stat st {};
  if (::stat(executable.c_str(), &st) != 0) return os_error(errno);
  // mkdtemp makes the folder 0700: nobody else can swap the file before the rename.
  std::string folder = (executable.parent_path() / ".inkora-update-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return os_error(errno);
  const std::filesystem::path staged = std::filesystem::path(folder) / executable.filename();
  const auto fail = [&](int code) {
    ::unlink(staged.c_str());
    ::rmdir(folder.c_str());
    return os_error(code);
  };
  const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (fd < 0) return fail(errno);
  auto written = write_all(fd, bytes);
  if (written && ::fsync(fd) != 0) written = os_error(errno);
  if (written && ::fchmod(fd, st.st_mode & 07777) != 0) written = os_error(errno);
  if (::close(fd) != 0 && written) written = os_error(errno);
  if (!written) {
    ::unlink(staged.c_str());
    ::rmdir(folder.c_str());
    return written;
  }
  // The running process keeps its open file; the path names the new one from here on.
  if (::rename(staged.c_str(), executable.c_str()) != 0) return fail(errno);
  ::rmdir(folder.c_str());
  if (const int dir = ::open(executable.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Result<void> start_detached(const std::filesystem::path& executable,
                            const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = executable.string();
  std::vector<std::string> copy = args;
  if (copy.empty()) copy.push_back(program);
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  if (const int rc = posix_spawnattr_init(&attr); rc != 0) return os_error(rc);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  // A session of its own, so the new version outlives this process and its terminal.
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return os_error(rc);
  return {};
}

std::filesystem::path running_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

std::vector<std::string> running_args() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

}  // namespace inkora::shell::updater
