// Fullscreen requests answered by the window's own state, or by a bounded wait.
#include "fullscreen.hpp"

#include <utility>

namespace inkora::shell {
namespace {

// A fullscreen request answers when the window manager confirms it; without one it never does,
// so the answer goes after this long whatever the state.
constexpr guint kFullscreenSettleMs = 1500;

}  // namespace

void FullscreenRequests::watch(GtkWidget* window) {
  window_ = window;
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
}

bool FullscreenRequests::is_fullscreen() const {
  GdkWindow* w = window_ != nullptr ? gtk_widget_get_window(window_) : nullptr;
  return w != nullptr && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

void FullscreenRequests::request(bool value, std::function<void()> settled) {
  if (is_fullscreen() == value && waits_.empty()) return settled();
  waits_.push_back({value, std::move(settled)});
  if (value) {
    gtk_window_fullscreen(GTK_WINDOW(window_));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(window_));
  }
  if (timer_ == 0) timer_ = g_timeout_add(kFullscreenSettleMs, on_timeout, this);
}

void FullscreenRequests::settle(bool all) {
  const bool now = is_fullscreen();
  std::vector<Wait> done;
  std::erase_if(waits_, [&](Wait& w) {
    if (!all && w.value != now) return false;
    done.push_back(std::move(w));
    return true;
  });
  if (waits_.empty() && timer_ != 0) g_source_remove(std::exchange(timer_, 0));
  for (auto& w : done) w.settled();
}

gboolean FullscreenRequests::on_window_state(GtkWidget*, GdkEventWindowState* event,
                                             gpointer self) {
  if ((event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
    static_cast<FullscreenRequests*>(self)->settle(false);
  }
  return FALSE;
}

void FullscreenRequests::on_destroy(GtkWidget*, gpointer self) {
  static_cast<FullscreenRequests*>(self)->window_ = nullptr;
}

gboolean FullscreenRequests::on_timeout(gpointer data) {
  auto* self = static_cast<FullscreenRequests*>(data);
  self->timer_ = 0;
  self->settle(true);
  return G_SOURCE_REMOVE;
}

}  // namespace inkora::shell
