#include "single_instance.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "inkora/shell/files.hpp"
#include "relaunch.hpp"

namespace inkora::shell {
namespace {

// Held for the life of the process, and taken again when the folder is made anew; no save takes
// it (their lock is another file).
constexpr const char* kInstanceLock = "instance.lock";

// The bus name: the identifier and a hash of the data folder, so that copies with their own
// data folders (a test run beside the real board) are separate boards with their own windows.
std::string bus_name(std::string_view identifier, const std::filesystem::path& data_dir) {
  std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
  for (unsigned char c : data_dir.string()) h = (h ^ c) * 0x100000001b3ULL;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return std::string(identifier) + ".board_" + hex;
}

void on_activate(GApplication*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }

// A host started again in place asks for its bus name this many times, this far apart, while the
// bus still shows the image that went: about two seconds, far longer than the bus takes.
constexpr int kRelaunchNameTries = 40;
constexpr std::chrono::microseconds kRelaunchNamePause{50'000};

// Places the board's name may take on the machine: another user would have to take them all
// first to make the name count for nothing (the lock file then decides alone).
constexpr int kNameSlots = 16;

// Second starts that knock at the board's name wait here until this copy has sent them away.
constexpr int kNameBacklog = 8;

// Sends away the second starts that came to ask who holds the name. One that cannot be taken
// (no descriptor left) would wake the loop at once, again and again: the door then stays shut,
// and later askers fall back on the lock file.
gboolean on_knock(gint fd, GIOCondition, gpointer) {
  for (int peer; (peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) ::close(peer);
  const bool drained =
      errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED;
  return drained ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// This process's claim on its board: the lock file it holds, once it is the one showing it.
struct Claim {
  std::mutex mutex;
  std::filesystem::path file;  // empty while this process claims nothing
  int fd = -1;                 // the locked descriptor, or -1 while no lock is held
};
Claim& claim() {
  static Claim c;
  return c;
}

// The descriptor of `file`, locked for this process; -1 when it cannot be had, with `held`
// set when another process holds it.
int take_lock(const std::filesystem::path& file, bool* held) {
  *held = false;
  const int fd = open_lock_file(file);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *held = errno == EWOULDBLOCK;
    ::close(fd);
    return -1;
  }
  return fd;
}

bool same_file(int fd, const std::filesystem::path& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

namespace {

sockaddr_un abstract_address(const std::string& name, socklen_t* size) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::size_t length = std::min(name.size(), sizeof addr.sun_path - 1);
  std::memcpy(addr.sun_path + 1, name.data(), length);  // abstract: a zero byte first
  *size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
  return addr;
}

// True when a process of this user's listens on the abstract `name`.
bool held_by_this_user(const std::string& name) {
  socklen_t size = 0;
  const sockaddr_un addr = abstract_address(name, &size);
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return false;
  ucred peer{};
  socklen_t peer_size = sizeof peer;
  const bool ours = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), size) == 0 &&
                    ::getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) == 0 &&
                    peer.uid == ::geteuid();
  ::close(probe);
  return ours;
}

}  // namespace

NameHold hold_board_name(const std::string& name) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::size_t length = std::min(name.size(), sizeof addr.sun_path - 1);
  std::memcpy(addr.sun_path + 1, name.data(), length);  // abstract: a zero byte first
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
  const auto* address = reinterpret_cast<const sockaddr*>(&addr);

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return NameHold::unknown;
  if (::bind(fd, address, size) == 0 && ::listen(fd, kNameBacklog) == 0) {
    g_unix_fd_add(fd, G_IO_IN, on_knock, nullptr);  // held for the life of the process
    return NameHold::taken;
  }
  const bool in_use = errno == EADDRINUSE;
  ::close(fd);
  if (!in_use) return NameHold::unknown;
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return NameHold::unknown;
  NameHold hold = NameHold::unknown;
  ucred peer{};
  socklen_t peer_size = sizeof peer;
  if (::connect(probe, address, size) == 0 &&
      ::getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) == 0 &&
      peer.uid == ::geteuid())
    hold = NameHold::held_elsewhere;
  ::close(probe);
  return hold;
}

NameHold hold_board_names(const std::string& base) {
  const auto slot = [&base](int k) { return k == 0 ? base : base + "." + std::to_string(k); };
  for (int k = 0; k < kNameSlots; ++k)
    if (held_by_this_user(slot(k))) return NameHold::held_elsewhere;
  for (int k = 0; k < kNameSlots; ++k) {
    const NameHold hold = hold_board_name(slot(k));
    if (hold != NameHold::unknown) return hold;
  }
  return NameHold::unknown;
}

void reclaim_instance() {
  Claim& c = claim();
  std::lock_guard lock(c.mutex);
  if (c.file.empty()) return;
  if (c.fd >= 0 && same_file(c.fd, c.file)) return;
  // The folder was deleted and made anew (or could not be made at start): the lock went with it.
  bool held = false;
  const int fd = take_lock(c.file, &held);
  if (fd < 0) return;  // a start that came meanwhile holds the new folder
  if (c.fd >= 0) ::close(c.fd);
  c.fd = fd;
}

InstanceClaim claim_instance(std::string_view identifier, const std::filesystem::path& data_dir,
                             std::function<void()> on_second_start) {
  const std::string name = bus_name(identifier, data_dir);
  if (g_application_id_is_valid(name.c_str())) {
    GApplication* app = nullptr;
    GError* error = nullptr;
    bool registered = false;
    // A host started again in place finds its own name until the bus has seen the old image go.
    for (int attempt = 0;; ++attempt) {
      app = g_application_new(name.c_str(), G_APPLICATION_DEFAULT_FLAGS);
      registered = g_application_register(app, nullptr, &error);
      if (!registered || !g_application_get_is_remote(app) || !relaunched() ||
          attempt + 1 >= kRelaunchNameTries)
        break;
      g_object_unref(app);
      g_usleep(kRelaunchNamePause.count());
    }
    // Without a session bus this registers as a lone, unshared copy.
    if (!registered) {
      g_error_free(error);
      g_object_unref(app);
    } else if (g_application_get_is_remote(app)) {
      g_application_activate(app);
      if (GDBusConnection* bus = g_application_get_dbus_connection(app))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      g_object_unref(app);
      return InstanceClaim::handed_over;
    } else {
      // Kept, with its handler, for the life of the process.
      g_signal_connect(app, "activate", G_CALLBACK(on_activate),
                       new std::function<void()>(std::move(on_second_start)));
    }
  }
  // The lock file goes with the data folder, and a start that came before the window took it
  // again would find the board free: a name no deletion reaches holds the board as well.
  if (hold_board_names(name + ".uid_" + std::to_string(::geteuid())) == NameHold::held_elsewhere)
    return InstanceClaim::held_elsewhere;
  Claim& c = claim();
  std::lock_guard lock(c.mutex);
  c.file = data_dir / kInstanceLock;
  // Best effort where the folder cannot be made or is not this user's: the board's own commands
  // report that, and the lock is taken once they have made it.
  if (!claim_private_dir(data_dir)) return InstanceClaim::first;
  bool held = false;
  c.fd = take_lock(c.file, &held);  // stays open, and the lock with it
  if (held) {
    c.file.clear();
    return InstanceClaim::held_elsewhere;
  }
  return InstanceClaim::first;
}

}  // namespace inkora::shell
