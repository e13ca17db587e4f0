#include "folder_watch.hpp"

#include <gio/gio.h>

#include <map>
#include <utility>

namespace inkora::shell {
namespace {

struct Watch {
  GFile* dir = nullptr;
  std::string name;
  guint quiet_ms = 0;
  guint timer = 0;
  std::function<void()> changed;
  GFileMonitor* monitor = nullptr;
};

// One watch per entry: a folder made anew is watched afresh by the caller, and the watch of the
// folder that went goes then.
std::map<std::string, Watch*>& watches() {
  static std::map<std::string, Watch*> w;
  return w;
}

void drop(Watch* w) {
  if (w->timer != 0) g_source_remove(w->timer);
  if (w->monitor != nullptr) {
    g_signal_handlers_disconnect_matched(w->monitor, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                         w);
    g_file_monitor_cancel(w->monitor);
    g_object_unref(w->monitor);
  }
  g_object_unref(w->dir);
  delete w;
}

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
  // A copy: the report may watch the entry afresh, which drops this watch.
  std::function<void()> changed = w->changed;
  changed();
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
  const std::string key = (dir / name).string();
  auto& all = watches();
  if (auto it = all.find(key); it != all.end()) {
    drop(it->second);
    all.erase(it);
  }
  auto* w = new Watch{g_file_new_for_path(dir.c_str()),
                      std::move(name),
                      static_cast<guint>(quiet.count()),
                      0,
                      std::move(changed),
                      nullptr};
  w->monitor = g_file_monitor_directory(w->dir, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  if (w->monitor == nullptr) {  // no watch: the close still checks the file
    drop(w);
    return;
  }
  g_signal_connect(w->monitor, "changed", G_CALLBACK(on_changed), w);
  all.emplace(key, w);
}

}  // namespace inkora::shell
