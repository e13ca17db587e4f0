// The pointer trail's store: which presses and samples it keeps, within its bounds, and its answer
// through the permission tables as the page's bridge call reaches it.
#include "inkora/shell/pointer_trail.hpp"

#include <gtest/gtest.h>

#include "config.hpp"
#include "context.hpp"
#include "inkora/shell/core.hpp"

namespace inkora::shell {
namespace {

// The third field is x truncated to an integer, so at(10, 20, 0.25) appears as [10,20,10,0.25]; an
// omitted pressure is -1.
TrailSample at(double x, double y, double pressure = -1) {
  return TrailSample{x, y, static_cast<std::uint32_t>(x), pressure};
}

// Parses the trail's text so comparisons are structural, not byte for byte.
Json read(const PointerTrail& t) { return Json::parse(t.json()); }

// Only moves of the pointer that holds the current press are appended. Moves while nothing is
// pressed, another pointer's moves and releases, and hovering after the lift are all dropped. A
// press opens its own entry.
TEST(PointerTrail, KeepsEachPressWholeAndOnlyItsOwnPointersMoves) {
  PointerTrail t;
  t.move(PointerSource::mouse, at(1, 1));  // nothing pressed yet
  t.press(PointerSource::pen, at(10, 20, 0.25));
  t.move(PointerSource::pen, at(11, 21, 0.5));
  t.move(PointerSource::mouse, at(99, 99));  // another pointer
  t.release(PointerSource::mouse);           // not the pressed one
  t.move(PointerSource::pen, at(12, 22, 0.75));
  t.release(PointerSource::pen);
  t.move(PointerSource::pen, at(13, 23));  // hovering after the lift
  t.press(PointerSource::touch, at(5, 6));
  EXPECT_EQ(read(t), Json::parse(R"([
    {"source":"pen","cut":false,"samples":[[10,20,10,0.25],[11,21,11,0.5],[12,22,12,0.75]]},
    {"source":"touch","cut":false,"samples":[[5,6,5,-1]]}])"));
}

// After kTrailPresses + 3 presses only the newest kTrailPresses remain, so the first kept one
// began at x = 3. A press followed by kTrailSamples moves gives one sample too many: the first one
// goes and "cut" is set.
TEST(PointerTrail, BoundedInPressesAndSamples) {
  PointerTrail t;
  for (std::size_t i = 0; i < kTrailPresses + 3; ++i) {
    t.press(PointerSource::mouse, at(static_cast<double>(i), 0));
    t.release(PointerSource::mouse);
  }
  Json kept = read(t);
  ASSERT_EQ(kept.size(), kTrailPresses);
  EXPECT_EQ(kept.front()["samples"][0][0], 3) << "the oldest presses went";

  t.press(PointerSource::mouse, at(0, 0));
  for (std::size_t i = 1; i <= kTrailSamples; ++i) {
    t.move(PointerSource::mouse, at(static_cast<double>(i), 0));
  }
  const Json last = read(t).back();
  EXPECT_EQ(last["samples"].size(), kTrailSamples);
  EXPECT_EQ(last["samples"][0][0], 1) << "the press's own sample went first";
  EXPECT_TRUE(last["cut"]);
}

// Runs the bridge call through route_invoke with a handler that refuses everything, so the answer
// comes from the core modules. The body is a JSON string holding the trail's JSON, hence the
// double parse.
TEST(PointerTrail, AnsweredToThePageAsText) {
  ShellCore core;
  core.context = inkora::build_app_context(inkora::embedded_assets());
  core.modules = make_core_modules(core);
  core.handle = make_app_handle(core);
  core.handler = [](Invoke&) { return false; };
  core.pointer_trail.press(PointerSource::mouse, at(3, 4));
  bool ok = false;
  std::string body;
  InvokeOrigin origin{"main", "main", true, "inkora://localhost/index.html"};
  route_invoke(core, BridgeMessage{"plugin:input|pointer_trail", Json::object()}, origin,
               Responder([&](bool k, std::string b) { ok = k, body = std::move(b); }));
  ASSERT_TRUE(ok) << body;
  EXPECT_EQ(Json::parse(Json::parse(body).get<std::string>()),
            Json::parse(R"([{"source":"mouse","cut":false,"samples":[[3,4,3,-1]]}])"));
}

}  // namespace
}  // namespace inkora::shell
