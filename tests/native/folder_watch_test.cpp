// The folder watch under the board: what it reports, once per burst, on the real file system.
#include "folder_watch.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "host_fixture.hpp"

namespace inkora::shell {
namespace {

using testing::spit;
using testing::TempDir;
namespace fs = std::filesystem;

// As long as the board's own: a loaded machine may pause between the steps of one burst.
constexpr std::chrono::milliseconds kQuiet{200};
// How long a report may take to come: GIO looks for a folder made anew every few seconds.
constexpr std::chrono::seconds kReportLimit{15};
// The loop wakes this often to look at the clock.
constexpr guint kTickMs = 20;

// Runs the main loop until `done` holds; false when the limit passed first.
bool run_until(const std::function<bool()>& done) {
  const guint tick = g_timeout_add(
      kTickMs, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + kReportLimit;
  while (!done() && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

struct Counted {
  int reports = 0;
};

// A watch of `dir`/`name` counting its reports; lasts as long as the process, as in the host.
Counted& watch(const fs::path& dir, const char* name) {
  auto* c = new Counted;
  watch_folder_entry(dir, name, kQuiet, [c] { ++c->reports; });
  return *c;
}

TEST(FolderWatch, ABurstOfChangesToTheEntryIsReportedOnce) {
  TempDir root;
  Counted& board = watch(root.path(), "boards.json");
  spit(root.path() / "boards.json.tmp", "{}");
  fs::rename(root.path() / "boards.json.tmp", root.path() / "boards.json");
  spit(root.path() / "boards.json", "{ }");
  fs::remove(root.path() / "boards.json");
  ASSERT_TRUE(run_until([&] { return board.reports > 0; }));
  // A later change, reported on its own, comes after any second report of the burst would.
  Counted& marker = watch(root.path(), "marker");
  spit(root.path() / "marker", "");
  ASSERT_TRUE(run_until([&] { return marker.reports > 0; }));
  EXPECT_EQ(board.reports, 1);
}

TEST(FolderWatch, OtherEntriesOfTheFolderAreNotReported) {
  TempDir root;
  Counted& board = watch(root.path(), "boards.json");
  Counted& marker = watch(root.path(), "marker");
  spit(root.path() / "render-pace", "1");
  spit(root.path() / "boards.json.tmp", "{}");
  fs::remove(root.path() / "boards.json.tmp");
  spit(root.path() / "marker", "");
  ASSERT_TRUE(run_until([&] { return marker.reports > 0; }));
  EXPECT_EQ(board.reports, 0);
}

TEST(FolderWatch, AFolderDeletedIsReportedAndWatchedAgainOnceMadeAnew) {
  TempDir root;
  const fs::path dir = root.path() / "com.brenlow.inkora";
  fs::create_directories(dir);
  spit(dir / "boards.json", "{}");
  Counted& board = watch(dir, "boards.json");
  fs::remove_all(dir);
  ASSERT_TRUE(run_until([&] { return board.reports == 1; }));
  fs::create_directories(dir);
  // GIO reports the folder back once it sees it again.
  ASSERT_TRUE(run_until([&] { return board.reports == 2; }));
  spit(dir / "boards.json", "{}");
  ASSERT_TRUE(run_until([&] { return board.reports == 3; }));
}

}  // namespace
}  // namespace inkora::shell
