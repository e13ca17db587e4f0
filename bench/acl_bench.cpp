// The permission check's cost on an invoke: an admitted "plugin:" call (lock, table lookup,
// window-pattern match, scope collection and, for the opener, the address match) against the
// plain dispatch of one of the program's own commands, which no table sees. Both go through the
// shell's real routing to a body that answers at once, so the ratio is what the check adds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "config.hpp"
#include "context.hpp"
#include "inkora/shell/core.hpp"
#include "windowless_backend.hpp"

namespace {

using namespace inkora;
using Clock = std::chrono::steady_clock;

// Calls per timed round; enough that the clock's resolution does not matter.
constexpr int kCalls = 200'000;
// Rounds per figure; the median is reported.
constexpr int kRounds = 7;

class QuietBackend final : public inkora::testing::WindowlessBackend {
 public:
  inkora::Result<bool> is_fullscreen(std::string_view) override { return false; }
  inkora::Result<void> open_url(std::string_view) override { return {}; }
};

struct Call {
  const char* what;
  std::string name;
  shell::Json args;
};

// Nanoseconds per call: the first call alone (cold), then the median of the rounds (warm).
std::pair<double, double> time_call(shell::ShellCore& core, const Call& c) {
  const shell::InvokeOrigin origin{"main", "main", true, "inkora://localhost/index.html"};
  int answered = 0;
  auto once = [&] {
    shell::route_invoke(core, shell::BridgeMessage{c.name, c.args}, origin,
                        shell::Responder([&](bool, std::string) { ++answered; }));
  };
  const auto c0 = Clock::now();
  once();
  const double cold = std::chrono::duration<double, std::nano>(Clock::now() - c0).count();
  std::vector<double> rounds;
  for (int r = 0; r < kRounds; ++r) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kCalls; ++i) once();
    rounds.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / kCalls);
  }
  std::sort(rounds.begin(), rounds.end());
  if (answered != 1 + kRounds * kCalls) std::fprintf(stderr, "%s: calls went unanswered\n", c.what);
  return {cold, rounds[kRounds / 2]};
}

}  // namespace

int main() {
  QuietBackend backend;
  shell::ShellCore core;
  core.context = build_app_context(embedded_assets());
  core.plugins.push_back(shell::make_opener_plugin());
  core.modules = shell::make_core_modules(core);
  core.handle = shell::make_app_handle(core);
  core.backend = &backend;
  // The program's own command: matched by name, answered at once.
  core.handler = [](shell::Invoke& invoke) {
    if (invoke.name != "load_boards") return false;
    invoke.responder.resolve("null");
    return true;
  };

  const Call own{"own command load_boards", "load_boards", shell::Json::object()};
  const Call calls[] = {
      {"plugin:window|is_fullscreen (two entries)",
       "plugin:window|is_fullscreen",
       {{"label", "main"}}},
      {"plugin:opener|open_url (scope match)",
       "plugin:opener|open_url",
       {{"url", "https://" + std::string(api_host()) + "/downloads/android/inkora-0.5.0.apk"}}},
      {"plugin:window|set_title (refused)", "plugin:window|set_title", {{"label", "main"}}},
  };
  const auto [own_cold, own_warm] = time_call(core, own);
  std::printf("%-44s cold %8.0f ns  warm %7.1f ns\n", own.what, own_cold, own_warm);
  for (const Call& c : calls) {
    const auto [cold, warm] = time_call(core, c);
    std::printf("%-44s cold %8.0f ns  warm %7.1f ns  = %.2fx the own command\n", c.what, cold, warm,
                warm / own_warm);
  }
  return 0;
}
