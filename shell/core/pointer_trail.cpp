// The pointer trail's bounded store, and the module the page fetches it through.
#include "inkora/shell/pointer_trail.hpp"

#include <cmath>

#include "inkora/shell/core.hpp"

namespace inkora::shell {

// Each press starts a new entry. When kTrailPresses entries are held, the oldest is dropped first.
void PointerTrail::press(PointerSource source, TrailSample s) {
  std::lock_guard lock(mutex_);
  pressed_ = true;
  if (presses_.size() == kTrailPresses) presses_.pop_front();
  presses_.push_back(Press{source, false, {s}});
}

void PointerTrail::move(PointerSource source, TrailSample s) {
  std::lock_guard lock(mutex_);
  // Samples only extend the latest press, and only while it is held by the same source. Moves from
  // other devices, or after release, are ignored.
  if (!pressed_ || presses_.empty() || presses_.back().source != source) return;
  Press& p = presses_.back();
  // At kTrailSamples the oldest sample goes and cut is set, so readers know the trail's start is
  // lost.
  if (p.samples.size() == kTrailSamples) {
    p.samples.pop_front();
    p.cut = true;
  }
  p.samples.push_back(s);
}

void PointerTrail::release(PointerSource source) {
  std::lock_guard lock(mutex_);
  // A release from another source leaves the press held. Released presses stay stored for json().
  if (pressed_ && !presses_.empty() && presses_.back().source == source) pressed_ = false;
}

namespace {

const char* source_name(PointerSource s) {
  switch (s) {
    case PointerSource::pen:
      return "pen";
    case PointerSource::touch:
      return "touch";
    case PointerSource::mouse:
      break;
  }
  // pen and touch return early; mouse, and any other enum value, fall through to "mouse".
  return "mouse";
}

// Positions and pressures as JSON numbers; a value the device made up (NaN) is no pressure.
Json number(double v) { return std::isfinite(v) ? Json(v) : Json(-1); }

class InputModule final : public Plugin {
 public:
  explicit InputModule(ShellCore& core) : core_(core) {}
  std::string name() const override { return "input"; }

  bool handle(std::string_view command, Invoke& invoke) override {
    if (command != "pointer_trail") return false;
    // json() already returns JSON text. Wrapping it in Json and dumping it sends the page a quoted
    // JSON string, which the page parses again.
    invoke.responder.resolve(Json(core_.pointer_trail.json()).dump());
    return true;
  }

 private:
  ShellCore& core_;
};

}  // namespace

// Each press becomes {source, cut, samples}, with each sample as [x, y, time, pressure]. The whole
// snapshot is built under the same mutex the writers take.
std::string PointerTrail::json() const {
  std::lock_guard lock(mutex_);
  Json out = Json::array();
  for (const Press& p : presses_) {
    Json samples = Json::array();
    for (const TrailSample& s : p.samples) {
      samples.push_back(Json::array({number(s.x), number(s.y), s.time, number(s.pressure)}));
    }
    out.push_back(
        Json{{"source", source_name(p.source)}, {"cut", p.cut}, {"samples", std::move(samples)}});
  }
  return out.dump();
}

std::unique_ptr<Plugin> make_input_module(ShellCore& core) {
  return std::make_unique<InputModule>(core);
}

}  // namespace inkora::shell
