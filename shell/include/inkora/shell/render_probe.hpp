// The web view's acceleration when no switch forces it: WebKit's own default (on) unless off was
// measured clearly faster on this machine. Each mode's frame pace is measured in the window's
// first seconds of real use, on at the first start and off at the next, kept per user, and
// measured again once the WebKit version changes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inkora::shell {

// Name of the file, in the program's data folder, that keeps the measured paces.
inline constexpr std::string_view kRenderProbeFile = "render-pace";
// Paint intervals measured before a mode's pace is kept: a few seconds of drawing or panning.
inline constexpr std::size_t kProbeIntervals = 240;
// A pause longer than this between two paints is idle time, not a slow frame: half a second, as a
// slow mode's frames on a software renderer come 100–200 ms apart and must count.
inline constexpr double kProbeBusyGapMs = 500;
// Off is chosen only when its pace beats on's by this factor: a small difference is noise, and on
// is WebKit's own default (and lets a gesture move composited layers without a repaint).
inline constexpr double kProbeOffMargin = 1.15;

struct RenderPace {
  std::string webkit;            // the WebKit version the paces were measured with
  std::optional<double> on_ms;   // median paint interval with acceleration on
  std::optional<double> off_ms;  // and off
};

// Reads the kept text; anything unreadable counts as nothing measured.
RenderPace parse_render_pace(std::string_view text);
std::string render_pace_text(const RenderPace& pace);

// The mode to run this start with: the paces kept for another WebKit version are dropped first.
struct RenderChoice {
  bool accelerate;
  bool measure;  // this start measures its mode's pace
  RenderPace pace;
};
RenderChoice choose_acceleration(RenderPace pace, std::string_view webkit_version);

// The median of busy paint intervals (pauses longer than kProbeBusyGapMs left out), or none.
std::optional<double> busy_median_ms(const std::vector<double>& intervals_ms);

}  // namespace inkora::shell
