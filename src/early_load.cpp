#include "early_load.hpp"

#include <sys/stat.h>

#include <array>
#include <filesystem>

#include "boards.hpp"

namespace inkora {

namespace {

constexpr const char* kPluginName = "early-load";
constexpr std::array<const char*, 2> kBoardFiles = {"boards.json", "boards.json.tmp"};

using Marks = EarlyLoad::Marks;
static_assert(std::tuple_size_v<Marks> == kBoardFiles.size());

std::optional<Marks> marks_of(const shell::AppHandle& app) {
  auto dir = app.app_data_dir();
  if (!dir) return std::nullopt;
  Marks marks;
  for (std::size_t i = 0; i < kBoardFiles.size(); ++i) {
    struct stat st {};
    if (::lstat((*dir / kBoardFiles[i]).c_str(), &st) != 0) continue;
    marks[i] = {true, st.st_ino, st.st_size,
                static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  }
  return marks;
}

}  // namespace

std::shared_ptr<EarlyLoad> make_early_load() { return std::make_shared<EarlyLoad>(); }

namespace {

class EarlyLoadPlugin final : public shell::Plugin {
 public:
  std::string name() const override { return kPluginName; }
  Result<void> setup(shell::AppHandle& app, const shell::Json&) override {
    auto early = app.state().get<EarlyLoad>("early_load");
    if (!early) return {};  // not managed: the page's load reads the board itself
    EarlyLoad* state = *early;
    app.file_queue().post([&app, state] {
      if (state->asked) return;
      state->answer = load_boards(app);
      state->marks = marks_of(app);
    });
    return {};
  }
};

}  // namespace

std::unique_ptr<shell::Plugin> make_early_load_plugin() {
  return std::make_unique<EarlyLoadPlugin>();
}

std::optional<Result<std::optional<std::string>>> take_early_load(shell::AppHandle& app) {
  auto early = app.state().get<EarlyLoad>("early_load");
  if (!early) return std::nullopt;
  EarlyLoad& state = **early;
  const bool first = !state.asked;
  state.asked = true;
  auto answer = std::move(state.answer);
  state.answer.reset();
  if (!first || !answer || !state.marks || marks_of(app) != state.marks) return std::nullopt;
  return answer;
}

}  // namespace inkora
