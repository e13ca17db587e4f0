// The web view's acceleration when no switch forces it, and the measurement of its frame pace in
// the window's real use (see render_probe.hpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "inkora/shell/render_probe.hpp"

namespace inkora::shell {

class PaceProbe {
 public:
  // Chooses the mode from the paces kept in `folder`; a missing folder measures nothing.
  bool choose(const std::optional<std::filesystem::path>& folder);
  // Once the window is shown: times its paints until this start's mode's pace is known, and keeps
  // it; the next start runs the mode not yet measured, and once both are, the faster.
  void watch(GtkWidget* window);

 private:
  static void on_after_paint(GdkFrameClock* clock, gpointer self);
  void measured();
  void stop();

  std::optional<std::filesystem::path> file_;
  RenderPace pace_;
  bool accelerate_ = true;
  bool measure_ = false;
  gint64 last_us_ = 0;
  std::vector<double> intervals_ms_;
  std::size_t busy_ = 0;
  GdkFrameClock* clock_ = nullptr;
  gulong handler_ = 0;
};

}  // namespace inkora::shell
