// The host's own write of a loaded board: only for a file that needs it (a key stored unsealed, a
// file of another user's), never for one as a save wrote it, which the page leaves untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "boards.hpp"
#include "host_fixture.hpp"

namespace inkora {
namespace {

using testing::FakeApp;
using testing::slurp;
using testing::spit;
using testing::TempDir;
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr std::string_view kLinked =
    R"({"version":1,"pages":[{"id":"p","items":[]}],"board":{"key":"PLAIN-KEY","classId":"c1"}})";
constexpr std::string_view kUnlinked = R"({"version":1,"pages":[{"id":"p","items":[]}]})";

struct Mark {
  ino_t ino;
  timespec mtime;
};
Mark mark_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return {st.st_ino, st.st_mtim};
}
bool same(const Mark& a, const Mark& b) {
  return a.ino == b.ino && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

class WriteBack : public ::testing::Test {
 protected:
  fs::path dir() const { return root_.path() / "data" / "com.brenlow.inkora"; }
  fs::path board() const { return dir() / "boards.json"; }
  // Stores `text` as the board (as a save would when `saved`), loads it; answers the load.
  std::string load(std::string_view text, bool saved) {
    fs::create_directories(dir());
    if (saved) {
      EXPECT_TRUE(save_boards(app_, text).ok());
    } else {
      spit(board(), text);
    }
    auto r = load_boards(app_);
    EXPECT_TRUE(r.ok() && r->has_value());
    return r.ok() && r->has_value() ? **r : std::string();
  }
  TempDir root_;
  FakeApp app_{shell::Folders{root_.path() / "data", {}, {}, {}}};
};

TEST_F(WriteBack, OnlyABoardThatNeedsItIsWrittenAgain) {
  struct Case {
    const char* name;
    std::string_view text;
    bool saved;
    bool written;
  };
  const Case cases[] = {
      {"a key stored unsealed", kLinked, false, true},
      {"a key a save sealed", kLinked, true, false},
      {"no key", kUnlinked, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_.path() / "data");
    const std::string loaded = load(c.text, c.saved);
    const std::string before = slurp(board());
    const Mark stored = mark_of(board());
    ASSERT_TRUE(write_back_if_due(app_).ok());
    EXPECT_EQ(!same(mark_of(board()), stored), c.written);
    if (c.written) {
      EXPECT_EQ(slurp(board()).find("PLAIN-KEY"), std::string::npos);
    } else {
      EXPECT_EQ(slurp(board()), before);
    }
    // What loads next is what the page got, and nothing is due twice.
    EXPECT_EQ(load_boards(app_).value().value_or(""), loaded);
    const Mark now = mark_of(board());
    ASSERT_TRUE(write_back_if_due(app_).ok());
    EXPECT_TRUE(same(mark_of(board()), now));
  }
}

TEST_F(WriteBack, ALaterLoadDecidesAfresh) {
  load(kLinked, false);
  fs::remove(board());
  load(kUnlinked, false);
  const Mark stored = mark_of(board());
  ASSERT_TRUE(write_back_if_due(app_).ok());
  EXPECT_TRUE(same(mark_of(board()), stored));
  EXPECT_EQ(slurp(board()), kUnlinked);
}

TEST_F(WriteBack, AnotherUsersFileBecomesThisUsersWithoutTheLink) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to plant a file as another user";
  fs::create_directories(dir());
  spit(board(), kLinked);
  ASSERT_EQ(::chown(board().c_str(), kNobody, kNobody), 0);
  const std::string loaded = load_boards(app_).value().value_or("");
  ASSERT_TRUE(write_back_if_due(app_).ok());
  struct stat st {};
  ASSERT_EQ(::stat(board().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(slurp(board()), loaded);
  EXPECT_EQ(loaded, kUnlinked);
}

}  // namespace
}  // namespace inkora
