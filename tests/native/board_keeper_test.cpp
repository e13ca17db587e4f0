// The board outlives its folder: what the window asks of its page when the file it wrote goes.
#include "board_keeper.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boards.hpp"
#include "host_fixture.hpp"

namespace inkora {
namespace {

using testing::spit;
using testing::TempDir;
namespace fs = std::filesystem;

constexpr std::string_view kDoc =
    R"({"version":1,"theme":"light","current":0,"pages":[{"id":"a","background":"plain","items":[]}]})";
constexpr std::chrono::seconds kDrain{10};

// An application whose folder watch, close check and page are the test's to work.
class WatchedApp final : public testing::FakeApp {
 public:
  explicit WatchedApp(fs::path data) : FakeApp(shell::Folders{std::move(data), {}, {}, {}}) {}
  void watch_entry(const fs::path& dir, std::string name, std::chrono::milliseconds,
                   std::function<void()> changed) const override {
    watched = dir / name;
    change = std::move(changed);
  }
  void call_page(std::string script) const override { scripts.push_back(std::move(script)); }
  void before_close(std::function<void()> check) const override { close_check = std::move(check); }

  // The watch reports a change; its look at the file runs on the file queue.
  void report_change() {
    ASSERT_TRUE(change);
    change();
    ASSERT_TRUE(file_queue().drain(kDrain));
  }

  mutable fs::path watched;
  mutable std::function<void()> change;
  mutable std::function<void()> close_check;
  mutable std::vector<std::string> scripts;
};

struct Started {
  std::shared_ptr<WatchedApp> app;
  fs::path board;
};

// The page loaded (and, with `saved`, wrote) its board, and the board is kept from then on.
Started start(const TempDir& root, bool saved) {
  auto app = std::make_shared<WatchedApp>(root.path() / "data");
  EXPECT_TRUE(load_boards(*app).ok());
  if (saved) {
    EXPECT_TRUE(save_boards(*app, kDoc).ok());
  }
  keep_board_on_disk(app);
  return {app, root.path() / "data" / "com.brenlow.inkora" / "boards.json"};
}

TEST(BoardKeeper, WatchesTheBoardFileOnceThePageHasLoaded) {
  TempDir root;
  auto [app, board] = start(root, true);
  EXPECT_EQ(app->watched, board);
  EXPECT_TRUE(app->close_check);
}

TEST(BoardKeeper, AsksThePageAgainExactlyWhenTheFileItWroteWent) {
  // While the window runs only a file that is gone is written again (the window's lock went with
  // it; another file is replaced by the next save anyway); as it closes, any other file too.
  struct Case {
    const char* name;
    std::function<void(const fs::path& board)> act;
    bool while_running;
    bool at_close;
  };
  const Case cases[] = {
      {"left alone", [](const fs::path&) {}, false, false},
      {"the data folder deleted", [](const fs::path& b) { fs::remove_all(b.parent_path()); }, true,
       true},
      {"the file deleted", [](const fs::path& b) { fs::remove(b); }, true, true},
      {"the file moved away", [](const fs::path& b) { fs::rename(b, b.string() + ".old"); }, true,
       true},
      {"another file in its place",
       [](const fs::path& b) {
         spit(b.string() + ".other", kDoc);
         fs::rename(b.string() + ".other", b);
       },
       false, true},
      {"the file cut short in place", [](const fs::path& b) { fs::resize_file(b, 3); }, false,
       true},
  };
  const std::vector<std::string> none;
  const std::vector<std::string> rewrite{"window.__inkoraRewrite?.();"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    auto [app, board] = start(root, true);
    c.act(board);
    app->report_change();
    EXPECT_EQ(app->scripts, c.while_running ? rewrite : none);
    app->scripts.clear();
    app->close_check();
    EXPECT_EQ(app->scripts, c.at_close ? rewrite : none);
  }
}

TEST(BoardKeeper, ABoardWrittenAgainIsTheWindowsOnceMore) {
  TempDir root;
  auto [app, board] = start(root, true);
  fs::remove_all(board.parent_path());
  app->report_change();
  ASSERT_EQ(app->scripts.size(), 1u);
  // The page's save makes the folder again.
  ASSERT_TRUE(save_boards(*app, kDoc).ok());
  app->report_change();
  app->close_check();
  EXPECT_EQ(app->scripts.size(), 1u);
}

TEST(BoardKeeper, NothingIsAskedWhenNoFileWasTheWindows) {
  // A fresh start on the setup screen: nothing loaded, nothing written yet.
  TempDir root;
  auto [app, board] = start(root, false);
  fs::remove_all(board.parent_path());
  app->report_change();
  app->close_check();
  EXPECT_TRUE(app->scripts.empty());
}

TEST(BoardKeeper, ALoadedBoardThatGoesIsWrittenAgain) {
  TempDir root;
  const fs::path folder = root.path() / "data" / "com.brenlow.inkora";
  fs::create_directories(folder);
  spit(folder / "boards.json", kDoc);
  auto [app, board] = start(root, false);
  app->close_check();
  EXPECT_TRUE(app->scripts.empty());
  fs::remove_all(folder);
  app->close_check();
  EXPECT_EQ(app->scripts.size(), 1u);
}

}  // namespace
}  // namespace inkora
