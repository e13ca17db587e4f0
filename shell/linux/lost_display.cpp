// A display that goes away ends the process without losing the saves the host accepted.
#include "lost_display.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace inkora::shell {
namespace {

// The display went away (a crashed X server, a logout that sends no signal), and GDK would end
// the process at once, abandoning the saves it had accepted. They are written first, within the
// exit limit; the status stays that of a lost display.
constexpr int kDisplayLostStatus = 1;

ShellCore*& display_core() {
  static ShellCore* core = nullptr;
  return core;
}

void end_for_lost_display() {
  static std::atomic_flag ending = ATOMIC_FLAG_INIT;
  if (ending.test_and_set()) return;  // an X call made while the writes finish: it just fails
  std::fputs("inkora: the display went away; writing the board before ending\n", stderr);
  if (ShellCore* core = display_core()) finish_file_writes(*core);
  std::fflush(nullptr);
  std::_Exit(kDisplayLostStatus);
}

int on_x_io_error(Display*) {
  end_for_lost_display();
  return 0;
}

void on_x_io_exit(Display*, void*) { end_for_lost_display(); }

void on_display_closed(GdkDisplay*, gboolean is_error, gpointer) {
  if (is_error) end_for_lost_display();
}

}  // namespace

void watch_display(ShellCore& core) {
  display_core() = &core;
  GdkDisplay* display = gdk_display_get_default();
  g_signal_connect(display, "closed", G_CALLBACK(on_display_closed), nullptr);
  if (GDK_IS_X11_DISPLAY(display)) {
    XSetIOErrorHandler(on_x_io_error);
    XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(display), on_x_io_exit, nullptr);
  }
}

}  // namespace inkora::shell
