// Fullscreen on request: each request answers once the window is in the state it asked for.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <vector>

namespace inkora::shell {

class FullscreenRequests {
 public:
  // Follows `window`'s state from now until it is destroyed.
  void watch(GtkWidget* window);
  bool is_fullscreen() const;
  // Asks for fullscreen on or off; `settled` runs once the window reports that state, or after
  // a bounded wait when the window manager never does.
  void request(bool value, std::function<void()> settled);

 private:
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_timeout(gpointer self);
  // Answers the requests the window's state meets, or all of them.
  void settle(bool all);

  struct Wait {
    bool value;
    std::function<void()> settled;
  };
  GtkWidget* window_ = nullptr;
  std::vector<Wait> waits_;
  guint timer_ = 0;
};

}  // namespace inkora::shell
