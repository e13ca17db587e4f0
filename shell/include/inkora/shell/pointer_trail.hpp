// The pointer's trail of its recent presses as the window saw it, every position: the web view
// may merge moves while its page is busy, and the page fetches what it missed after a release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace inkora::shell {

enum class PointerSource { mouse, pen, touch };

struct TrailSample {
  double x = 0;  // in the view's own coordinates, as the page's client ones
  double y = 0;
  std::uint32_t time = 0;  // the windowing system's, in ms
  double pressure = -1;    // 0..1, or -1 when the device reports none
};

// Presses kept: the page takes its release long after the window did while it is busy, and a
// teacher's quick strokes come a few a second.
inline constexpr std::size_t kTrailPresses = 16;
// Samples kept of one press: a long stroke of a 1 kHz pen for several seconds. Past it the
// oldest go, so the trail no longer starts at the press and the page takes nothing from it.
inline constexpr std::size_t kTrailSamples = 8192;

class PointerTrail {
 public:
  // A press starts a new trail; the platform's hook follows one pointer (not a second finger).
  void press(PointerSource source, TrailSample s);
  // A move of the pressed pointer; ignored when nothing is pressed or it is another source.
  void move(PointerSource source, TrailSample s);
  // The release ends the trail; it stays until newer presses push it out.
  void release(PointerSource source);
  // The kept presses, oldest first, as JSON:
  // [{"source":"mouse","cut":false,"samples":[[x,y,time,pressure],...]},...]
  std::string json() const;

 private:
  struct Press {
    PointerSource source = PointerSource::mouse;
    bool cut = false;  // its first samples were dropped
    std::deque<TrailSample> samples;
  };
  mutable std::mutex mutex_;
  std::deque<Press> presses_;
  bool pressed_ = false;
};

}  // namespace inkora::shell
