// The web view's acceleration when no switch forces it, and the measurement of its frame pace in
// the window's real use (see render_probe.hpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gl_renderer.hpp"
#include "inkora/shell/render_probe.hpp"

namespace inkora::shell {

class PaceProbe {
 public:
  // Starts naming the GL renderer of `display`, beside the rest of the start-up; only an X
  // display's can be named.
  void start(GdkDisplay* display);
  // Chooses the mode from the renderer and the paces kept in `folder`, and keeps the choice; a
  // missing folder measures nothing. `automation`: a test may name the renderer instead.
  bool choose(const std::optional<std::filesystem::path>& folder, bool automation);
  // Once the window is shown: times its paints, where this start measures, and keeps the pace so
  // far after every few; the next start runs the mode not yet measured, and once both are, the
  // faster.
  void watch(GtkWidget* window);

 private:
  static void on_after_paint(GdkFrameClock* clock, gpointer self);
  void measured();
  void stop();

  GlRendererProbe renderer_;
  std::optional<std::filesystem::path> file_;
  RenderPace pace_;
  bool accelerate_ = true;
  bool measure_ = false;
  gint64 last_us_ = 0;
  std::vector<double> intervals_ms_;
  std::size_t busy_ = 0;
  std::size_t kept_at_ = 0;  // busy intervals in the pace last kept
  GdkFrameClock* clock_ = nullptr;
  gulong handler_ = 0;
};

}  // namespace inkora::shell
