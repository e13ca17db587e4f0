// The web view's acceleration when no switch forces it. Where the web view's GL renderer is a
// software one, or none could be named, acceleration is off from the first start: trying it there
// costs a first session of frames four to eight times slower. Only where a hardware renderer is
// present is each mode's frame pace measured in the window's real use, on at the first start and
// off at the next, kept per user, and measured again once the WebKit version or the renderer
// changes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inkora::shell {

// Name of the file, in the program's data folder, that keeps the measured paces.
inline constexpr std::string_view kRenderProbeFile = "render-pace";
// Paint intervals measured before a mode's pace is final: a few seconds of drawing or panning.
inline constexpr std::size_t kProbeIntervals = 240;
// The pace so far is kept after every this many intervals, so a session closed (or cut short)
// before the whole measurement still counts: half a second of drawing at the display's rate.
inline constexpr std::size_t kProbeKeepEvery = 30;
// A pause longer than this between two paints is idle time, not a slow frame: half a second, as a
// slow mode's frames on a software renderer come 100–200 ms apart and must count.
inline constexpr double kProbeBusyGapMs = 500;
// Off is chosen only when its pace beats on's by this factor: a small difference is noise, and on
// is WebKit's own default (and lets a gesture move composited layers without a repaint).
inline constexpr double kProbeOffMargin = 1.15;

// What the GL renderer's name says of it.
enum class GlRenderer { hardware, software, unknown };
// Mesa's and the usual drivers' software renderers by name (llvmpipe, softpipe, swrast,
// SwiftShader, Microsoft's basic renderer); an empty or missing name is unknown.
GlRenderer classify_renderer(std::optional<std::string_view> name);

struct RenderPace {
  std::string webkit;            // the WebKit version the paces were measured with
  std::string renderer;          // and the GL renderer
  std::optional<double> on_ms;   // median paint interval with acceleration on
  std::optional<double> off_ms;  // and off
  std::optional<bool> chosen;    // the mode the last start ran with (a record, not an input)
};

// Reads the kept text; anything unreadable counts as nothing measured.
RenderPace parse_render_pace(std::string_view text);
std::string render_pace_text(const RenderPace& pace);

// The mode to run this start with. Paces kept for another WebKit version or renderer are dropped
// first; the returned pace records the choice and is to be kept at once when it differs.
struct RenderChoice {
  bool accelerate;
  bool measure;  // this start measures its mode's pace
  RenderPace pace;
};
RenderChoice choose_acceleration(RenderPace pace, std::string_view webkit_version,
                                 std::optional<std::string_view> renderer);

// The median of busy paint intervals (pauses longer than kProbeBusyGapMs left out), or none.
std::optional<double> busy_median_ms(const std::vector<double>& intervals_ms);

}  // namespace inkora::shell
