// Linux install: the package is the new executable, renamed over the running one.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "inkora/shell/updater.hpp"

namespace inkora::shell::updater {
namespace {

// How long the restarted program waits for this process to end, and how often it looks.
constexpr long kRestartWaitNs = 30'000'000'000L;
constexpr long kRestartPollNs = 20'000'000L;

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
                            const std::vector<std::string>& args, bool after_exit) {
  std::string program = executable.string();
  // An exec failure in the child could not be reported any more: check what it needs first.
  if (::access(program.c_str(), X_OK) != 0) return os_error(errno);
  std::vector<std::string> copy = args;
  if (copy.empty()) copy.push_back(program);
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  timespec pause{0, kRestartPollNs};
  sigset_t none;
  sigemptyset(&none);

  const pid_t pid = ::fork();
  if (pid < 0) return os_error(errno);
  if (pid == 0) {
    // Only async-signal-safe calls from here to the exec.
    ::setsid();  // a session of its own: it outlives this process and its terminal
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    // The new version must not find this one still running: a second start would hand over
    // to it and end. Wait until this process has gone (the child is then reparented).
    for (long waited = 0; after_exit && ::getppid() == parent && waited < kRestartWaitNs;
         waited += kRestartPollNs) {
      ::nanosleep(&pause, nullptr);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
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
