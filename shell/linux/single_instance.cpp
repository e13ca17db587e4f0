#include "single_instance.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "inkora/shell/files.hpp"

namespace inkora::shell {
namespace {

// Held for the life of the process; no save takes it (their lock is another file).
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

}  // namespace

InstanceClaim claim_instance(std::string_view identifier, const std::filesystem::path& data_dir,
                             std::function<void()> on_second_start) {
  const std::string name = bus_name(identifier, data_dir);
  if (g_application_id_is_valid(name.c_str())) {
    GApplication* app = g_application_new(name.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    // Without a session bus this registers as a lone, unshared copy.
    if (!g_application_register(app, nullptr, &error)) {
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
  // Best effort where the folder cannot be made: the board's own commands report that.
  if (!create_private_dirs(data_dir)) return InstanceClaim::first;
  const int fd = ::open((data_dir / kInstanceLock).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return InstanceClaim::first;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return InstanceClaim::held_elsewhere;
  }
  return InstanceClaim::first;  // the descriptor stays open, and the lock with it
}

}  // namespace inkora::shell
