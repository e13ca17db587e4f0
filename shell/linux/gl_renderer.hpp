// Names the GL renderer the web view would draw with on this display, without a window: EGL on
// the display's own connection, as WebKitGTK itself uses on X11. It runs beside the start-up
// (loading a driver takes tens of milliseconds), so it costs the window nothing.
#pragma once

#include <optional>
#include <string>
#include <thread>

namespace inkora::shell {

class GlRendererProbe {
 public:
  GlRendererProbe() = default;
  GlRendererProbe(const GlRendererProbe&) = delete;
  GlRendererProbe& operator=(const GlRendererProbe&) = delete;
  ~GlRendererProbe();

  // Starts naming the renderer of the X display `display` (none: $DISPLAY) off this thread.
  void start(const char* display);
  // Waits for the name; none when no renderer could be named (no X display, no EGL, no context).
  std::optional<std::string> take();

 private:
  std::thread thread_;
  std::optional<std::string> name_;
};

}  // namespace inkora::shell
