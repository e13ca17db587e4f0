#include "folder_watch.hpp"

#include <gio/gio.h>

#include <utility>

namespace inkora::shell {
namespace {

struct Watch {
  GFile* dir = nullptr;
  std::string name;
  guint quiet_ms = 0;
  guint timer = 0;
  std::function<void()> changed;
};

bool is_entry(const Watch& w, GFile* file) {
  if (file == nullptr) return false;
  if (g_file_equal(file, w.dir)) return true;
  char* base = g_file_get_basename(file);
  const bool match = base != nullptr && w.name == base;
  g_free(base);
  return match;
}

gboolean on_quiet(gpointer data) {
  auto* w = static_cast<Watch*>(data);
  w->timer = 0;
  w->changed();
  return G_SOURCE_REMOVE;
}

void on_changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent, gpointer data) {
  auto* w = static_cast<Watch*>(data);
  if (!is_entry(*w, file) && !is_entry(*w, other)) return;
  // Each change puts the report off again: it comes once the burst is over.
  if (w->timer != 0) g_source_remove(w->timer);
  w->timer = g_timeout_add(w->quiet_ms, on_quiet, w);
}

}  // namespace

void watch_folder_entry(const std::filesystem::path& dir, std::string name,
                        std::chrono::milliseconds quiet, std::function<void()> changed) {
  // Kept, with its monitor, for the life of the process. GIO watches a folder that went again
  // once it is made anew (and reports that it came back).
  auto* w = new Watch{g_file_new_for_path(dir.c_str()), std::move(name),
                      static_cast<guint>(quiet.count()), 0, std::move(changed)};
  GFileMonitor* monitor =
      g_file_monitor_directory(w->dir, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  if (monitor == nullptr) {  // no watch: the close still checks the file
    g_object_unref(w->dir);
    delete w;
    return;
  }
  g_signal_connect(monitor, "changed", G_CALLBACK(on_changed), w);
}

}  // namespace inkora::shell
