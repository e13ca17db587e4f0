// Names the GL renderer the web view would draw with on this display, without a window: EGL on
// the display's own connection, as WebKitGTK itself uses on X11. It runs beside the start-up
// (loading a driver takes tens of milliseconds), so it costs the window nothing.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace inkora::shell {

class GlRendererProbe {
 public:
  GlRendererProbe() = default;
  GlRendererProbe(const GlRendererProbe&) = delete;
  GlRendererProbe& operator=(const GlRendererProbe&) = delete;

  // Starts naming the renderer of the X display `display` (none: $DISPLAY) off this thread.
  void start(const char* display);
  // Waits for the name; none when no renderer could be named (no X display, no EGL, no context)
  // or the driver has not answered within kRendererWaitMs.
  std::optional<std::string> take();

  // How long the window waits for the name: a driver that hangs must not hold the start; loading
  // one takes 30–60 ms on a loaded machine.
  static constexpr int kRendererWaitMs = 2000;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<std::string> name;
  };
  // Shared with the probing thread, which may outlive a wait that gave up on it.
  std::shared_ptr<State> state_;
};

}  // namespace inkora::shell
