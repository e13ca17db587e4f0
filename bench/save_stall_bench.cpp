// The UI thread's longest stall while the host takes a 20 MB autosave: a GLib timeout ticking
// every millisecond on the main loop, as the window's own loop runs, measures how late it fires.
// "Before" does on the UI thread what the host used to do there (read the bridge message, check,
// seal and write the board); "after" hands the same message to the shell's real intake and the
// dispatcher, which read, check and write it off the UI thread and answer on it. Both run in this
// one process, alternately; the ratio is after / before. Both begin with a copy of the message,
// as WebKit's hand-over of it out of the page makes on the UI thread.
//
//   save_stall_bench <folder for temporary files>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "board_store.hpp"
#include "dispatch.hpp"
#include "inkora/shell/core.hpp"
#include "windowless_backend.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using inkora::shell::Json;

// The board the issue measured: a 20 MB document of handwriting.
constexpr std::size_t kDocumentBytes = 20 * 1000 * 1000;
// Handwriting: 100–300 points a stroke, a stylus's pressure rising and falling along it.
constexpr int kMinPoints = 100;
constexpr int kMaxPoints = 300;
constexpr int kStrokesPerNote = 2000;
// Alternating runs of each way; the median counts, and the first (cold) is printed too.
constexpr int kRuns = 3;
// The ticker's period: a frame is 16 ms, so a millisecond shows any stall a teacher could feel.
constexpr guint kTickMs = 1;

std::string make_document() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0, 1);
  static const char* kColours[] = {"ink", "#2563eb", "#e5484d", "#16a34a", "#f59e0b", "#8b5cf6"};
  static const int kSizes[] = {3, 6, 12};
  std::string s = R"({"version":1,"theme":"light","current":0,"pages":[)";
  char buf[64];
  for (int item = 0; s.size() < kDocumentBytes; ++item) {
    if (item % kStrokesPerNote == 0) {
      if (item) s += "]},";
      s += R"({"id":"note)" + std::to_string(item / kStrokesPerNote) +
           R"(","background":"plain","items":[)";
    } else {
      s += ',';
    }
    const int count = kMinPoints + int(u(rng) * (kMaxPoints - kMinPoints + 1));
    const bool pen = u(rng) < 0.6;
    const int size = kSizes[int(u(rng) * 3) % 3];
    s += R"({"id":"h)" + std::to_string(item) + R"(","kind":")" + (pen ? "pen" : "mouse") +
         R"(","color":")" + kColours[int(u(rng) * 6) % 6] + R"(","size":)" + std::to_string(size) +
         R"(,"points":[)";
    double x = u(rng) * 3000, phase = u(rng) * 6.28;
    const double base = 30 + u(rng) * 1000, letter = 10 + size * 2 + u(rng) * 14;
    for (int k = 0; k < count; ++k) {
      x += 0.9 + u(rng) * 0.6 + std::cos(k * 0.15 + phase) * 1.2;
      const double y = base + std::sin(k * 0.15 + phase) * letter * 0.5;
      const double p = pen ? 0.35 + 0.45 * std::abs(std::sin(k * 0.04 + phase)) : 0.5;
      std::snprintf(buf, sizeof buf, "%s[%.1f,%.1f,%.2f]", k ? "," : "", x, y, p);
      s += buf;
    }
    s += "]}";
  }
  s += "]}]}";
  return s;
}

// The window's main loop as the shell sees it: work posted from another thread runs as an idle.
class LoopBackend final : public inkora::testing::WindowlessBackend {
 public:
  explicit LoopBackend(fs::path data) : data_(std::move(data)) {}
  void run_on_main(std::function<void()> fn) override {
    if (g_main_context_is_owner(g_main_context_default())) return fn();
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }
  [[noreturn]] void exit(int code) override { std::_Exit(code); }
  inkora::shell::Folders folders() const override { return {data_, {}, {}, {}}; }

 private:
  fs::path data_;
};

struct Ticker {
  Clock::time_point last;
  double longest_ms = 0;
};

gboolean tick(gpointer p) {
  auto* t = static_cast<Ticker*>(p);
  const auto now = Clock::now();
  t->longest_ms =
      std::max(t->longest_ms, std::chrono::duration<double, std::milli>(now - t->last).count());
  t->last = now;
  return G_SOURCE_CONTINUE;
}

struct Run {
  double stall_ms = 0;   // the ticker's longest gap
  double answer_ms = 0;  // from the message to its answer on the UI thread
};

// Runs the main loop while `start` takes the message; ends once the answer is in.
template <class Start>
Run measure(GMainLoop* loop, Start start) {
  Ticker ticker;
  Run run;
  const auto t0 = Clock::now();
  bool answered = false;
  auto done = [&](bool ok, const std::string& body) {
    if (!ok) {
      std::fprintf(stderr, "save failed: %s\n", body.c_str());
      std::exit(1);
    }
    run.answer_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    answered = true;
    // A few more ticks, so that a stall that ends with the answer is counted.
    g_timeout_add(
        kTickMs * 3,
        [](gpointer l) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_REMOVE;
        },
        loop);
  };
  // The message arrives from the page a few ticks after the loop runs, as in the window.
  std::function<void()> fire = [&] { start(done); };
  ticker.last = Clock::now();
  const guint ticks = g_timeout_add_full(G_PRIORITY_HIGH, kTickMs, tick, &ticker, nullptr);
  g_timeout_add(
      5,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      &fire);
  g_main_loop_run(loop);
  g_source_remove(ticks);
  if (!answered) std::exit(1);
  run.stall_ms = ticker.longest_ms;
  return run;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "inkora-stall";
  fs::create_directories(dir);

  auto core = std::make_shared<inkora::shell::ShellCore>();
  LoopBackend backend(dir);
  core->backend = &backend;
  core->context.config.identifier = "bench";
  core->key = "bench-key";
  core->handler = inkora::dispatch_command;
  core->handle = inkora::shell::make_app_handle(*core);
  auto store = std::make_shared<inkora::BoardStore>();
  if (!core->state->manage(store)) std::exit(1);

  const std::string doc = make_document();
  const std::string message =
      Json{{"key", core->key}, {"name", "save_boards"}, {"args", {{"data", doc}}}}.dump();
  std::printf("document %.1f MB of handwriting (%d–%d points a stroke), message %.1f MB\n",
              doc.size() / 1e6, kMinPoints, kMaxPoints, message.size() / 1e6);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  inkora::shell::InvokeOrigin origin;
  origin.local = true;
  origin.url = "inkora://localhost/index.html";

  // What the host did on the UI thread: read the message, then check, seal and write the board.
  auto before = [&](auto& done) {
    std::string copy = message;  // WebKit's copy of the message out of the page
    auto m = inkora::shell::parse_bridge_message(copy, core->key);
    if (!m) std::exit(1);
    std::string data = std::move(m->args["data"].get_ref<std::string&>());
    auto r = store->save(*core->handle, data);
    done(r.ok(), r.ok() ? std::string("null") : r.error());
  };
  // What it does now: the real intake, router and dispatcher.
  double copy_ms = 0;  // the longest of the copies alone
  auto after = [&](auto& done) {
    const auto t0 = Clock::now();
    char* copy = new char[message.size() + 1];  // WebKit's copy of the message out of the page
    std::memcpy(copy, message.c_str(), message.size() + 1);
    copy_ms =
        std::max(copy_ms, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    std::shared_ptr<const char> text(copy, [](const char* p) { delete[] p; });
    inkora::shell::receive_message(*core, std::move(text), message.size(), origin,
                                   inkora::shell::Responder([&](bool ok, std::string body) {
                                     backend.run_on_main([&, ok, body] { done(ok, body); });
                                   }));
  };

  std::vector<Run> old_runs, new_runs;
  for (int i = 0; i < kRuns; ++i) {
    old_runs.push_back(measure(loop, before));
    new_runs.push_back(measure(loop, after));
  }
  auto stalls = [](const std::vector<Run>& rs) {
    std::vector<double> v;
    for (const auto& r : rs) v.push_back(r.stall_ms);
    return v;
  };
  auto answers = [](const std::vector<Run>& rs) {
    std::vector<double> v;
    for (const auto& r : rs) v.push_back(r.answer_ms);
    return v;
  };
  for (int i = 0; i < kRuns; ++i)
    std::printf(
        "run %d: longest UI stall before %7.1f ms, after %6.1f ms; answer %7.1f / %7.1f ms\n",
        i + 1, old_runs[i].stall_ms, new_runs[i].stall_ms, old_runs[i].answer_ms,
        new_runs[i].answer_ms);
  const double b = median(stalls(old_runs)), a = median(stalls(new_runs));
  std::printf(
      "20 MB save: the UI thread's longest stall %.1f ms off the UI thread vs %.1f ms on it: "
      "%.3fx (median of %d; goal: no stall above 50 ms); the save's answer %.0f vs %.0f ms\n",
      a, b, a / b, kRuns, median(answers(new_runs)), median(answers(old_runs)));
  std::printf("of which the copy of the message alone: up to %.1f ms\n", copy_ms);
  g_main_loop_unref(loop);
  std::error_code ec;
  fs::remove_all(dir / "bench", ec);
  std::fflush(nullptr);
  std::_Exit(0);  // the shell's core lives until the process ends, as in the app
}
