// The board outlives its folder: what the host writes back, and asks of its page, when the file
// it wrote goes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board_store.hpp"
#include "host_fixture.hpp"

namespace inkora {
namespace {

using testing::spit;
using testing::TempDir;
namespace fs = std::filesystem;

// Deletes a folder as `rm -rf` would while the host may be writing it back: a write-back that
// lands during the walk leaves the folder not empty, and the deletion goes on until it is gone.
void delete_folder(const fs::path& folder) {
  constexpr int kTries = 100;
  for (int i = 0; i < kTries; ++i) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!ec) return;
  }
  fs::remove_all(folder);
}

constexpr std::string_view kDoc =
    R"({"version":1,"theme":"light","current":0,"pages":[{"id":"a","background":"plain","items":[]}]})";
constexpr std::string_view kOther =
    R"({"version":1,"theme":"chalk","current":0,"pages":[{"id":"b","background":"grid","items":[]}]})";
constexpr std::string_view kLinked =
    R"({"version":1,"theme":"light","current":0,"pages":[{"id":"a","background":"plain","items":[]}],"board":{"key":"secret-key","classId":"c","label":"l","schoolName":"s"}})";
constexpr std::chrono::seconds kDrain{10};

// An application whose folder watch, close check and page are the test's to work.
class WatchedApp final : public testing::FakeApp {
 public:
  explicit WatchedApp(fs::path data) : FakeApp(shell::Folders{std::move(data), {}, {}, {}}) {}
  void watch_entry(const fs::path& dir, std::string name, std::chrono::milliseconds,
                   std::function<void()> changed) const override {
    watched = dir / name;
    change = std::move(changed);
    ++watches;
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
  mutable int watches = 0;
  mutable std::function<void()> change;
  mutable std::function<void()> close_check;
  mutable std::vector<std::string> scripts;
};

struct Started {
  std::shared_ptr<WatchedApp> app;
  std::shared_ptr<BoardStore> store;
  fs::path board;
};

// The page loaded (and, with `saved`, wrote `doc`), and the board is kept from then on.
Started start(const TempDir& root, bool saved, std::string_view doc = kDoc) {
  auto app = std::make_shared<WatchedApp>(root.path() / "data");
  auto store = std::make_shared<BoardStore>();
  EXPECT_TRUE(store->load(*app).ok());
  if (saved) {
    EXPECT_TRUE(store->save(*app, doc).ok());
  }
  store->keep_on_disk(app);
  return {app, store, root.path() / "data" / "com.brenlow.inkora" / "boards.json"};
}

TEST(BoardKeeper, WatchesTheBoardFileOnceThePageHasLoaded) {
  TempDir root;
  auto [app, store, board] = start(root, true);
  EXPECT_EQ(app->watched, board);
  EXPECT_TRUE(app->close_check);
}

TEST(BoardKeeper, WritesAGoneBoardBackItselfAndAsksThePageOnlyForAnotherFile) {
  // A file that is gone is written back by the host from the board it kept, while the window runs
  // and as it closes; another file at the name is written again by the page as the window closes.
  struct Case {
    const char* name;
    std::function<void(const fs::path& board)> act;
    bool written_back;
    bool page_at_close;
  };
  const Case cases[] = {
      {"left alone", [](const fs::path&) {}, false, false},
      {"the data folder deleted", [](const fs::path& b) { delete_folder(b.parent_path()); }, true,
       false},
      {"the file deleted", [](const fs::path& b) { fs::remove(b); }, true, false},
      {"the file moved away", [](const fs::path& b) { fs::rename(b, b.string() + ".old"); }, true,
       false},
      {"another file in its place",
       [](const fs::path& b) {
         spit(b.string() + ".other", kOther);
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
    auto [app, store, board] = start(root, true);
    const auto before = fs::last_write_time(board);
    c.act(board);
    app->report_change();
    EXPECT_TRUE(app->scripts.empty());
    if (c.written_back) {
      ASSERT_TRUE(fs::exists(board));
      EXPECT_EQ(testing::slurp(board), kDoc);
      EXPECT_EQ(fs::status(board).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
    } else if (std::string(c.name) == "left alone") {
      EXPECT_EQ(fs::last_write_time(board), before);
    }
    app->close_check();
    ASSERT_TRUE(app->file_queue().drain(kDrain));
    EXPECT_EQ(app->scripts, c.page_at_close ? rewrite : none);
  }
}

TEST(BoardKeeper, EveryDeletionIsWrittenBackAndTheFolderWatchedAfresh) {
  TempDir root;
  auto [app, store, board] = start(root, true);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    delete_folder(board.parent_path());
    app->report_change();
    ASSERT_TRUE(fs::exists(board));
    EXPECT_EQ(testing::slurp(board), kDoc);
    EXPECT_EQ(app->watches, 1 + round);  // the folder made anew is watched anew
  }
  // A deletion that comes before the new watch is seen by the look that follows it.
  delete_folder(board.parent_path());
  app->change = [] {};
  ASSERT_TRUE(store->restore(*app));
  EXPECT_EQ(testing::slurp(board), kDoc);
}

TEST(BoardKeeper, AWriteBackNeverUndoesANewerSave) {
  TempDir root;
  auto [app, store, board] = start(root, true);
  delete_folder(board.parent_path());
  // The page's next save comes first in the queue: it makes the folder again with the newer board.
  ASSERT_TRUE(store->save(*app, kOther).ok());
  app->report_change();
  EXPECT_EQ(testing::slurp(board), kOther);
  // And the board the window keeps from then on is the newer one.
  delete_folder(board.parent_path());
  app->report_change();
  EXPECT_EQ(testing::slurp(board), kOther);
}

TEST(BoardKeeper, ALoadInAWindowWhoseFolderWentAnswersItsBoard) {
  // A page reloaded (its web process died) before the watch has written the board back.
  TempDir root;
  auto [app, store, board] = start(root, true);
  delete_folder(board.parent_path());
  auto loaded = store->load(*app);
  ASSERT_TRUE(loaded.ok());
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ(**loaded, kDoc);
  EXPECT_EQ(testing::slurp(board), kDoc);
}

TEST(BoardKeeper, ABoardKeyWrittenBackStillOpens) {
  TempDir root;
  auto [app, store, board] = start(root, false);
  ASSERT_TRUE(store->save(*app, kLinked).ok());
  EXPECT_EQ(testing::slurp(board).find("secret-key"), std::string::npos);
  delete_folder(board.parent_path());
  app->report_change();
  auto loaded = store->load(*app);
  ASSERT_TRUE(loaded.ok() && loaded->has_value());
  EXPECT_NE((*loaded)->find(R"("key":"secret-key")"), std::string::npos);
}

TEST(BoardKeeper, NothingIsWrittenWhenNoFileWasTheWindows) {
  // A fresh start on the setup screen: nothing loaded, nothing written yet. The load's rule holds:
  // no file, no board.
  TempDir root;
  auto [app, store, board] = start(root, false);
  delete_folder(board.parent_path());
  app->report_change();
  app->close_check();
  ASSERT_TRUE(app->file_queue().drain(kDrain));
  EXPECT_TRUE(app->scripts.empty());
  EXPECT_FALSE(fs::exists(board));
  auto loaded = store->load(*app);
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(loaded->has_value());
}

TEST(BoardKeeper, TwoWindowsKeepEachTheirOwnBoard) {
  // Two hosts in one process, each on its own folder: what one notes is never the other's.
  TempDir first_root, second_root;
  auto first = start(first_root, true, kDoc);
  auto second = start(second_root, true, kOther);
  delete_folder(first.board.parent_path());
  delete_folder(second.board.parent_path());
  first.app->report_change();
  second.app->report_change();
  EXPECT_EQ(testing::slurp(first.board), kDoc);
  EXPECT_EQ(testing::slurp(second.board), kOther);
  // A fresh window on the first folder has no board of its own to write back.
  fs::remove(first.board);
  auto fresh = std::make_shared<BoardStore>();
  EXPECT_FALSE(fresh->restore(*first.app));
  EXPECT_FALSE(fs::exists(first.board));
}

TEST(BoardKeeper, ALoadedBoardThatGoesIsWrittenBackAsTheWindowCloses) {
  TempDir root;
  const fs::path folder = root.path() / "data" / "com.brenlow.inkora";
  fs::create_directories(folder);
  spit(folder / "boards.json", kDoc);
  auto [app, store, board] = start(root, false);
  app->change = [] {};  // the watch is too late: only the close sees it
  delete_folder(folder);
  app->close_check();
  ASSERT_TRUE(app->file_queue().drain(kDrain));
  EXPECT_TRUE(app->scripts.empty());
  EXPECT_EQ(testing::slurp(board), kDoc);
}

}  // namespace
}  // namespace inkora
