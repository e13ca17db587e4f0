/*
 * Reads the board on the file queue as the window starts, and gives that answer to the page's
 * first load only if the board files are unchanged. The plug-in's set-up posts load_early, and
 * take_early_load runs later on the same queue. It marks the store as asked and compares fresh
 * marks of both files with those taken after the early read.
 */
#include <array>
#include <filesystem>

#include "board_store.hpp"

namespace inkora {

namespace {

constexpr const char* kPluginName = "early-load";
constexpr std::array<const char*, 2> kBoardFiles = {"boards.json", "boards.json.tmp"};

template <class Marks>
std::optional<Marks> marks_of(const shell::AppHandle& app) {
  // Each board file fills one mark, so both lists must keep the same length.
  static_assert(std::tuple_size_v<Marks> == kBoardFiles.size());
  auto dir = app.app_data_dir();
  if (!dir) return std::nullopt;
  Marks marks;
  for (std::size_t i = 0; i < kBoardFiles.size(); ++i)
    marks[i] = identity_at(*dir / kBoardFiles[i]);
  return marks;
}

class EarlyLoadPlugin final : public shell::Plugin {
 public:
  std::string name() const override { return kPluginName; }
  Result<void> setup(shell::AppHandle& app, const shell::Json&) override {
    auto store = app.state().get<BoardStore>(kBoardStoreKey);
    if (!store) return {};  // not managed: the page's load reads the board itself
    BoardStore* state = *store;
    app.file_queue().post([&app, state] { state->load_early(app); });
    return {};
  }
};

}  // namespace

void BoardStore::load_early(const shell::AppHandle& app) {
  // If the page's load came first, the early answer would never be taken.
  if (asked_) return;
  early_answer_ = load(app);
  early_marks_ = marks_of<Marks>(app);
}

std::optional<Result<std::optional<std::string>>> BoardStore::take_early_load(
    const shell::AppHandle& app) {
  const bool first = !asked_;
  asked_ = true;
  auto answer = std::move(early_answer_);
  early_answer_.reset();
  // A later call, a missing answer or missing marks, or any change to either file sends the caller
  // to load afresh.
  if (!first || !answer || !early_marks_ || marks_of<Marks>(app) != early_marks_)
    return std::nullopt;
  return answer;
}

std::unique_ptr<shell::Plugin> make_early_load_plugin() {
  return std::make_unique<EarlyLoadPlugin>();
}

}  // namespace inkora
