// The board file's JSON check against V8's JSON.parse on the same text (1, 10 and 50 MB
// documents), and the memory a save and a load hold beyond the text itself.
//
//   boards_bench <folder for temporary files>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "board_store.hpp"
#include "json_check.hpp"
#include "windowless_handle.hpp"

namespace {

namespace fs = std::filesystem;
using inkora::shell::AppHandle;

// Document sizes to measure, in megabytes.
constexpr int kSizesMb[] = {1, 10, 50};
// Timed runs per size; the best one counts, as for JSON.parse.
constexpr int kRuns = 5;

// A board as the front end writes it: notes of pen strokes with 0.1-rounded points.
std::string make_document(std::size_t bytes) {
  // The fixed seed makes every run build the same bytes for a given size, so the check and
  // JSON.parse always parse identical text.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(0, 4000);
  std::string s = R"({"version":1,"theme":"light","current":0,"board":{"key":"bk_live_0123456789",)"
                  R"("classId":"c1","label":"7B","schoolName":"North"},"pages":[)";
  int item = 0;
  char buf[64];
  // The loop stops once the text reaches bytes, so the document overshoots by at most one stroke
  // plus the closing brackets. Sizes are therefore approximate.
  while (s.size() < bytes) {
    // A new page opens every 2000 strokes. Item 0 opens the first page, and each later multiple
    // first closes the previous items array and page.
    if (item % 2000 == 0)
      s += (item ? R"(]},{"id":"p)" : R"({"id":"p)") + std::to_string(item) +
           R"(","background":"grid","items":[)";
    else
      s += ',';
    s += R"({"id":"i)" + std::to_string(item) +
         R"(k3f9","kind":"pen","color":"#2563eb","size":6,"points":[)";
    // Each stroke has 40 points, each [x,y,0.5] with coordinates in 0–4000 at one decimal. The
    // longest form, ",[4000.0,4000.0,0.5]", fits easily in buf.
    for (int k = 0; k < 40; ++k) {
      std::snprintf(buf, sizeof buf, "%s[%.1f,%.1f,0.5]", k ? "," : "", coord(rng), coord(rng));
      s += buf;
    }
    s += "]}";
    ++item;
  }
  // Closes the last items array, its page, the pages array and the top-level object.
  s += "]}]}";
  return s;
}

// Keeps the fastest of kRuns runs. A failed check ends the process with status 1, so a rejected
// document never yields a time.
double best_check_ms(const std::string& text) {
  double best = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = inkora::check_json(text);
    const auto t1 = std::chrono::steady_clock::now();
    if (!r.ok()) {
      std::fprintf(stderr, "check failed: %s\n", r.error().c_str());
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

// The script's first output line is read as milliseconds. The result is -1 when the process cannot
// start or prints nothing. The path goes between single quotes in the shell command.
double node_parse_ms(const fs::path& file) {
  const std::string cmd =
      "node bench/json_parse.mjs '" + file.string() + "' " + std::to_string(kRuns);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[64] = {};
  const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
  pclose(p);
  return got ? std::atof(buf) : -1;
}

// Finds the line that starts with field and parses the number after it, which /proc gives in kB.
// Returns -1 if the line is absent.
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// Peak memory above the resident set at the start of `fn`, in bytes.
template <class Fn>
long peak_extra(Fn fn) {
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the high-water mark
  // Taking the resident size before fn removes the text and everything already allocated from the
  // figure.
  const long before = status_kb("VmRSS:");
  fn();
  // VmHWM is the peak since the reset. The difference, converted from kB to bytes, is the most fn
  // held at once.
  return (status_kb("VmHWM:") - before) * 1024;
}

// Only the data folder and the identifier are set. Plugin lookups find nothing and exit does
// nothing.
class BenchApp final : public inkora::testing::WindowlessHandle {
 public:
  explicit BenchApp(fs::path data) {
    folders_.data = std::move(data);
    config_.identifier = "bench";
  }
  const inkora::shell::AppConfig& config() const override { return config_; }
  const inkora::shell::PackageInfo& package_info() const override { return info_; }
  inkora::shell::StateMap& state() override { return state_; }
  inkora::shell::Runtime& runtime() override { return runtime_; }
  inkora::shell::SerialQueue& file_queue() override { return files_; }
  inkora::shell::Folders folders() const override { return folders_; }
  inkora::shell::Plugin* plugin(std::string_view) override { return nullptr; }
  void exit(int) override {}
  bool automation() const override { return false; }

 private:
  inkora::shell::Folders folders_;
  inkora::shell::AppConfig config_;
  inkora::shell::PackageInfo info_;
  inkora::shell::StateMap state_;
  inkora::shell::Runtime runtime_{1};
  inkora::shell::SerialQueue files_;
};

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "inkora-bench";
  fs::create_directories(dir);
  BenchApp app(dir);
  inkora::BoardStore store;
  for (int mb : kSizesMb) {
    const std::string text = make_document(std::size_t(mb) * 1000 * 1000);
    const fs::path file = dir / ("doc-" + std::to_string(mb) + "mb.json");
    std::ofstream(file, std::ios::binary) << text;
    const double ours = best_check_ms(text);
    const double v8 = node_parse_ms(file);
    // text.size()/1e3 is kilobytes, and kilobytes per millisecond equals MB/s: 1,000,000 bytes in
    // 4 ms gives 250 MB/s. A ratio above 1 means the check beat JSON.parse.
    std::printf("json check %3d MB: %8.2f ms (%6.0f MB/s)  JSON.parse: %8.2f ms  ratio %.2fx %s\n",
                mb, ours, text.size() / 1e3 / ours, v8, v8 / ours,
                v8 >= ours ? "(check is faster: goal met)" : "(check is slower: goal missed)");
    const long save = peak_extra([&] {
      if (!store.save(app, text).ok()) std::exit(1);
    });
    // Runs right after the save of the same document, on the same store and folder.
    const long load = peak_extra([&] {
      if (!store.load(app).ok()) std::exit(1);
    });
    std::printf("  save holds %.2fx the text beyond it, load %.2fx (text %zu bytes)\n",
                double(save) / text.size(), double(load) / text.size(), text.size());
    fs::remove(file);
  }
  // Removes the folder along with whatever the saves wrote into it.
  fs::remove_all(dir);
  return 0;
}
