#include "relaunch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace inkora::shell {
namespace {

// What WebKit's launcher says as it ends the process: the new web process died before it sent
// its id.
constexpr std::string_view kLaunchFault = "readPIDFromPeer";
// When the host last loaded its page, in milliseconds of the monotonic clock, which a fresh
// program image in the same boot reads alike.
constexpr const char* kLoadedAtVar = "INKORA_RELAUNCHED_AT_MS";

ShellCore* relaunch_core = nullptr;

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The program's own arguments, as it was started.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\0', at);
    args.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return args;
}

// Nothing of this image but the standard streams reaches the next: its window, its locks and its
// sockets go with it.
void close_on_exec_all() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  const int own = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    const int fd = std::atoi(e->d_name);
    if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::closedir(dir);
}

void start_again() {
  std::vector<std::string> args = own_arguments();
  if (args.empty()) return;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::setenv(kLoadedAtVar, std::to_string(now_ms()).c_str(), 1);
  close_on_exec_all();
  std::fflush(nullptr);
  ::execv("/proc/self/exe", argv.data());
  // Not started again: the fault ends the process as it would have.
}

void on_fatal(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  // The default handler ends the process itself for an error.
  if (message == nullptr || std::string_view(message).find(kLaunchFault) == std::string::npos ||
      relaunch_core == nullptr)
    return g_log_default_handler(domain, level, message, nullptr);
  std::fprintf(stderr,
               "inkora: %s\ninkora: a web process died as it started; the host starts again\n",
               message);
  // Every save the host took reaches the disk first: the new start opens the board from it.
  finish_file_writes(*relaunch_core);
  start_again();
}

// The same process keeps the children of its earlier image (the web and network processes that
// ended with it), which nothing here would ever wait for: left, each stays a zombie for the
// host's life, one set for every start again.
void reap_earlier_children() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return;
  while (dirent* t = ::readdir(tasks)) {
    if (t->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + t->d_name + "/children");
    for (GPid pid = 0; in >> pid;) {
      g_child_watch_add(
          pid, [](GPid ended, gint, gpointer) { g_spawn_close_pid(ended); }, nullptr);
    }
  }
  ::closedir(tasks);
}

}  // namespace

void relaunch_on_launch_fault(ShellCore& core) {
  relaunch_core = &core;
  if (relaunched()) reap_earlier_children();
  // WebKit logs without a domain.
  g_log_set_handler(
      nullptr,
      static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
      on_fatal, nullptr);
}

bool relaunched() { return std::getenv(kLoadedAtVar) != nullptr; }

std::optional<std::chrono::milliseconds> relaunch_wait(std::chrono::milliseconds spacing) {
  const char* mark = std::getenv(kLoadedAtVar);
  if (mark == nullptr) return std::nullopt;
  const long long since = now_ms() - std::atoll(mark);
  ::unsetenv(kLoadedAtVar);
  if (since < 0 || since >= spacing.count()) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(spacing.count() - since);
}

}  // namespace inkora::shell
