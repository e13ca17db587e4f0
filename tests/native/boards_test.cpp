#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "base64.hpp"
#include "board_store.hpp"
#include "host_fixture.hpp"
#include "inkora/shell/protect.hpp"
#include "json_check.hpp"

namespace inkora {
namespace {

using testing::FakeApp;
using testing::slurp;
using testing::spit;
using testing::TempDir;
namespace fs = std::filesystem;

class BoardFile : public ::testing::Test {
 public:
  // No data folder, and a window that has had no board yet: a first start.
  void fresh_start() {
    fs::remove_all(root_.path() / "data");
    store_ = std::make_shared<BoardStore>();
  }
  fs::path data_dir() const { return root_.path() / "data" / "com.brenlow.inkora"; }
  fs::path board() const { return data_dir() / "boards.json"; }
  fs::path temp() const { return data_dir() / "boards.json.tmp"; }
  std::vector<fs::path> unreadable_copies() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(data_dir()))
      if (e.path().filename().string().starts_with("boards.unreadable-")) out.push_back(e.path());
    return out;
  }

 protected:
  TempDir root_;
  FakeApp app_{shell::Folders{root_.path() / "data", {}, {}, {}}};
  std::shared_ptr<BoardStore> store_ = std::make_shared<BoardStore>();
};

constexpr std::string_view kDoc =
    R"({"version":1,"theme":"light","current":0,"pages":[{"id":"a","background":"plain","items":[]}]})";

TEST_F(BoardFile, LoadWithoutFileCreatesTheFolderAndAnswersNothing) {
  auto r = store_->load(app_);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->has_value());
  EXPECT_TRUE(fs::is_directory(data_dir()));
}

TEST_F(BoardFile, SaveWritesTheTextByteForByteAndLoadGivesItBack) {
  for (std::string_view text :
       {std::string_view(" {} \n"), std::string_view("5"), std::string_view("null"), kDoc}) {
    ASSERT_TRUE(store_->save(app_, text).ok()) << text;
    EXPECT_EQ(slurp(board()), text);
    EXPECT_FALSE(fs::exists(temp()));
    auto r = store_->load(app_);
    ASSERT_TRUE(r.ok() && r->has_value());
    EXPECT_EQ(**r, text);
  }
}

TEST_F(BoardFile, InvalidJsonTouchesNothingOnDisk) {
  for (const std::string& text :
       {std::string(), std::string("{} a"), std::string(128, '[') + std::string(128, ']')}) {
    auto r = store_->save(app_, text);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("invalid JSON: ")) << r.error();
    EXPECT_FALSE(fs::exists(root_.path() / "data"));
  }
  EXPECT_TRUE(store_->save(app_, std::string(127, '[') + std::string(127, ']')).ok());
}

TEST_F(BoardFile, FailureTable) {
  struct Case {
    const char* name;
    std::function<void(const BoardFile&)> arrange;
    std::string load_error;  // empty: the load succeeds
    std::string save_error;
    bool board_kept_old;  // the old "boards.json" text survives the failed save
    bool temp_has_new;    // the temporary file holds the whole new text
  };
  const Case cases[] = {
      {"folder in place of the temporary file",
       [](const BoardFile& t) {
         fs::create_directories(t.temp());
         spit(t.board(), kDoc);
       },
       "", "Is a directory", true, false},
      {"file in place of the data folder",
       [](const BoardFile& t) {
         fs::create_directories(t.data_dir().parent_path());
         spit(t.data_dir(), "x");
       },
       "Not a directory", "Not a directory", false, false},
  };
  const std::string fresh = R"({"version":1,"pages":[{"id":"new"}]})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_start();
    c.arrange(*this);
    auto loaded = store_->load(app_);
    EXPECT_EQ(loaded.ok() ? "" : loaded.error(), c.load_error);
    auto saved = store_->save(app_, fresh);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), c.save_error);
    if (c.board_kept_old) {
      EXPECT_EQ(slurp(board()), kDoc);
    }
    if (c.temp_has_new) {
      EXPECT_EQ(slurp(temp()), fresh);
    }
  }
  // Once the obstacle is gone the next save replaces both files.
  fresh_start();
  fs::create_directories(data_dir());
  spit(board(), kDoc);
  spit(temp(), "partial");
  ASSERT_TRUE(store_->save(app_, fresh).ok());
  EXPECT_EQ(slurp(board()), fresh);
  EXPECT_FALSE(fs::exists(temp()));
}

// A save refused for want of room leaves no partial temporary file to hold what room is left;
// the board file stays as it was. The disk is a small file system of the child's own.
TEST_F(BoardFile, AFullDiskKeepsNoPartialTemporaryFile) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  constexpr const char* kDiskOptions = "size=64k";  // a few pages: the save below cannot fit
  const std::string fresh =
      R"({"version":1,"pages":[{"id":"new","items":[)" + std::string(256 * 1024, ' ') + "]}]}";
  auto report = testing::in_child([&]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
      return "no mount namespace";
    const fs::path disk = root_.path() / "data";
    fs::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, kDiskOptions) != 0) return "no tmpfs";
    fs::create_directories(data_dir());
    spit(board(), kDoc);
    auto r = store_->save(app_, fresh);
    std::string out = r.ok() ? "saved" : r.error();
    if (slurp(board()) != kDoc) out += "; board changed";
    if (fs::exists(temp())) out += "; temporary file left";
    return out;
  });
  ASSERT_TRUE(report);
  if (*report == "no mount namespace" || *report == "no tmpfs") GTEST_SKIP() << *report;
  EXPECT_EQ(*report, "No space left on device");
}

using testing::become_unprivileged;
using testing::in_child;
using testing::kNobody;

// What a save made in a forked child answered.
struct ChildSave {
  bool dropped = true;  // false: the child could not become an unprivileged user
  bool ok = false;
  std::string error;
};

// Loads, as the page does at start, when `load_first`; then saves `text`; as the unprivileged user.
ChildSave save_as_unprivileged(BoardStore& store, const shell::AppHandle& app,
                               const std::string& text, bool load_first = false) {
  auto report = in_child([&]() -> std::string {
    if (!become_unprivileged()) return "d";
    if (load_first) (void)store.load(app);
    auto r = store.save(app, text);
    return r.ok() ? "o" : "e" + r.error();
  });
  if (!report || report->empty()) return {true, false, "the saving child did not report"};
  if ((*report)[0] == 'd') return {false, false, {}};
  return {true, (*report)[0] == 'o', report->substr(1)};
}

// Failures that only the OS access rules produce, with the save made as an unprivileged user.
TEST_F(BoardFile, AccessRuleFailureTable) {
  constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;
  constexpr fs::perms kSticky = fs::perms::all | fs::perms::sticky_bit;
  struct Case {
    const char* name;
    fs::perms folder_mode;
    bool needs_root;  // the folder or the old board file must belong to another user
    bool saver_owns_folder;
    std::string error;
    bool temp_has_new;  // the temporary file holds the whole new text
  };
  const std::string refused = data_dir().string() + " belongs to another user";
  const Case cases[] = {
      {"unwritable folder", kReadOnly, false, true, "Permission denied", false},
      // Another user's folder is refused before anything is written, even one where the sticky
      // rule would let the temporary file be made.
      {"another user's sticky folder", kSticky, true, false, refused, false},
  };
  const bool root = ::getuid() == 0;
  // The unprivileged child must reach the data folder through the test's private root.
  fs::create_directories(data_dir());
  for (const fs::path& p : {root_.path(), root_.path() / "data"})
    fs::permissions(p, kReadOnly | fs::perms::owner_write);
  const std::string fresh = R"({"version":1,"pages":[{"id":"new"}]})";
  std::vector<std::string> skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !root) {
      skipped.push_back(c.name);
      continue;
    }
    fs::remove_all(data_dir());
    fs::create_directories(data_dir());
    spit(board(), kDoc);
    if (root && c.saver_owns_folder) {
      ASSERT_EQ(::chown(data_dir().c_str(), kNobody, kNobody), 0);
    }
    fs::permissions(data_dir(), c.folder_mode);
    const ChildSave saved = save_as_unprivileged(*store_, app_, fresh);
    fs::permissions(data_dir(), fs::perms::owner_all);  // so the next case and clean-up can write
    if (!saved.dropped) GTEST_SKIP() << "cannot switch to the unprivileged user " << kNobody;
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.error, c.error);
    EXPECT_EQ(slurp(board()), kDoc);
    if (c.temp_has_new) {
      EXPECT_EQ(slurp(temp()), fresh);
    } else {
      EXPECT_FALSE(fs::exists(temp()));
    }
  }
  if (!skipped.empty())
    GTEST_SKIP() << "needs root to own a file the saving user may not replace: " << skipped[0];
}

TEST_F(BoardFile, UnknownDataFolder) {
  FakeApp nowhere{shell::Folders{}};
  EXPECT_EQ(store_->load(nowhere).error(), "unknown path");
  EXPECT_EQ(store_->save(nowhere, "{}").error(), "unknown path");
}

TEST_F(BoardFile, TemporaryFileAloneLoadsAsNothing) {
  fs::create_directories(data_dir());
  spit(temp(), kDoc);
  auto r = store_->load(app_);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->has_value());
}

TEST_F(BoardFile, EmptyAndNonUtf8Files) {
  fs::create_directories(data_dir());
  spit(board(), "");
  auto r = store_->load(app_);
  ASSERT_TRUE(r.ok() && r->has_value());
  EXPECT_EQ(**r, "");
  EXPECT_TRUE(unreadable_copies().empty());

  spit(board(), "{\"a\":\"\xff\"}");
  EXPECT_EQ(store_->load(app_).error(), "stream did not contain valid UTF-8");
  ASSERT_EQ(unreadable_copies().size(), 1u);
  EXPECT_EQ(slurp(unreadable_copies()[0]), "{\"a\":\"\xff\"}");
}

TEST_F(BoardFile, UnusableTextSurvivesTwoRestarts) {
  const std::string stored[] = {"not json {", R"({"version":2,"pages":[{"id":"x"}]})"};
  for (const auto& text : stored) {
    SCOPED_TRACE(text);
    fresh_start();
    fs::create_directories(data_dir());
    spit(board(), text);
    for (int start = 0; start < 2; ++start) {
      auto r = store_->load(app_);  // the page then autosaves a fresh board
      ASSERT_TRUE(r.ok());
      ASSERT_TRUE(store_->save(app_, kDoc).ok());
    }
    const auto copies = unreadable_copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(slurp(copies[0]), text);
    EXPECT_TRUE(copies[0].filename().string().ends_with(".json"));
  }
}

TEST_F(BoardFile, OneCopyPerDistinctContent) {
  fs::create_directories(data_dir());
  for (const char* text : {"[1]", "[2]", "[1]", "[2]"}) {
    spit(board(), text);
    ASSERT_TRUE(store_->load(app_).ok());
  }
  EXPECT_EQ(unreadable_copies().size(), 2u);
}

// A document whose key needs escaping, with fields after the link.
const std::string kLinked =
    R"({"version":1,"theme":"chalk","current":0,"pages":[{"id":"p","background":"grid","items":[]}],)"
    R"("board":{"key":"s3cr\"et-\u00e9-KEY","classId":"c1","label":"7B","schoolName":"North"},"setupSkipped":false})";
constexpr std::string_view kKeyAsTyped = "s3cr\"et-\xc3\xa9-KEY";

TEST_F(BoardFile, BoardKeyIsNeverStoredInPlainText) {
  ASSERT_TRUE(store_->save(app_, kLinked).ok());
  const std::string stored = slurp(board());
  // Pieces with a quote, a backslash or a dash, which base64 never spells by chance.
  for (const char* piece : {R"(s3cr\")", "s3cr\"", "et-", "-KEY"}) {
    EXPECT_EQ(stored.find(piece), std::string::npos) << piece;
  }
  EXPECT_NE(stored.find(kProtectedKeyPrefix), std::string::npos);
  // Still a usable document; everything around the key is byte-identical.
  auto shape = check_json(stored);
  ASSERT_TRUE(shape.ok());
  EXPECT_TRUE(shape->usable_document());
  const std::size_t key_at = kLinked.find(R"("s3cr)");
  EXPECT_EQ(stored.substr(0, key_at), kLinked.substr(0, key_at));
  EXPECT_TRUE(stored.ends_with(
      R"(,"classId":"c1","label":"7B","schoolName":"North"},"setupSkipped":false})"));

  // A save cut short after the key leaves the temporary file: no plain key there either.
  const auto cut = in_child([&]() -> std::string {
    testing::limit_file_size(stored.size() - 10);
    auto r = store_->save(app_, kLinked);
    return r.ok() ? "saved" : r.error();
  });
  EXPECT_EQ(cut, "File too large");
  EXPECT_GT(fs::file_size(temp()), kLinked.find("classId"));
  EXPECT_EQ(slurp(temp()).find("s3cr"), std::string::npos);
  EXPECT_EQ(slurp(board()), stored);
  const auto key_file = protection_key_path(data_dir());
  EXPECT_EQ(fs::status(key_file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(BoardFile, ADamagedProtectionKeyDoesNotStopSaves) {
  fs::create_directories(data_dir());
  const auto key_file = protection_key_path(data_dir());
  for (std::string_view damaged : {"", "short"}) {
    SCOPED_TRACE(damaged.size());
    spit(key_file, damaged);
    ASSERT_TRUE(store_->save(app_, kLinked).ok());
    EXPECT_EQ(slurp(board()).find("s3cr"), std::string::npos);
    auto loaded = store_->load(app_);
    ASSERT_TRUE(loaded.ok() && loaded->has_value());
    EXPECT_EQ(nlohmann::json::parse(**loaded)["board"]["key"], kKeyAsTyped);
    EXPECT_EQ(fs::status(key_file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST(UserSecretBox, FirstUseFromManyThreadsMakesOneKey) {
  constexpr int kRounds = 30;
  constexpr int kThreads = 8;
  for (int round = 0; round < kRounds; ++round) {
    TempDir dir;
    const shell::UserSecretBox box(dir.path() / "protection.key");
    std::vector<Result<std::string>> sealed(kThreads, Error{"not run"});
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] { sealed[i] = box.seal(std::string(8, char('a' + i))); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
      ASSERT_TRUE(sealed[i].ok()) << "round " << round << ": " << sealed[i].error();
      auto opened = box.open(*sealed[i]);
      ASSERT_TRUE(opened.ok()) << "round " << round << ": " << opened.error();
      EXPECT_EQ(*opened, std::string(8, char('a' + i)));
    }
  }
}

TEST_F(BoardFile, LoadGivesTheKeyBackAsTyped) {
  ASSERT_TRUE(store_->save(app_, kLinked).ok());
  auto r = store_->load(app_);
  ASSERT_TRUE(r.ok() && r->has_value());
  auto shape = check_json(**r);
  ASSERT_TRUE(shape.ok() && shape->board_keys.size() == 1);
  const Span k = shape->board_keys[0];
  EXPECT_EQ(json_unescape(std::string_view(**r).substr(k.begin, k.end - k.begin)), kKeyAsTyped);
  // A second save of what was loaded protects it again, with the same result on load.
  ASSERT_TRUE(store_->save(app_, **r).ok());
  EXPECT_EQ(slurp(board()).find("s3cr"), std::string::npos);
  EXPECT_EQ(*store_->load(app_).value(), **r);
}

TEST_F(BoardFile, ATypedKeyThatLooksProtectedRoundTrips) {
  const std::string doc = R"({"version":1,"pages":[{}],"board":{"key":")" +
                          std::string(kProtectedKeyPrefix) + R"(AAAA"}})";
  ASSERT_TRUE(store_->save(app_, doc).ok());
  EXPECT_EQ(*store_->load(app_).value(), doc);
}

TEST_F(BoardFile, PlainKeyOnDiskLoadsAndTheNextSaveProtectsIt) {
  fs::create_directories(data_dir());
  spit(board(), kLinked);
  auto r = store_->load(app_);
  ASSERT_TRUE(r.ok() && r->has_value());
  EXPECT_EQ(**r, kLinked);
  ASSERT_TRUE(store_->save(app_, **r).ok());
  EXPECT_EQ(slurp(board()).find("s3cr"), std::string::npos);
}

TEST_F(BoardFile, AnotherUsersFileLoadsWithoutTheLinkAndWithEveryNote) {
  ASSERT_TRUE(store_->save(app_, kLinked).ok());
  TempDir other_root;
  FakeApp other{shell::Folders{other_root.path(), {}, {}, {}}};
  const fs::path other_dir = other_root.path() / "com.brenlow.inkora";
  for (bool other_has_key : {false, true}) {
    SCOPED_TRACE(other_has_key);
    fs::create_directories(other_dir);
    if (other_has_key) {
      ASSERT_TRUE(store_->save(other, R"({"board":{"key":"theirs"}})").ok());
    }
    fs::copy_file(board(), other_dir / "boards.json", fs::copy_options::overwrite_existing);
    auto r = store_->load(other);
    ASSERT_TRUE(r.ok() && r->has_value());
    auto doc = nlohmann::json::parse(**r);
    EXPECT_FALSE(doc.contains("board"));
    EXPECT_EQ(doc["pages"], nlohmann::json::parse(kLinked)["pages"]);
    EXPECT_EQ(doc["theme"], "chalk");
    EXPECT_EQ(doc["setupSkipped"], false);
  }
}

TEST_F(BoardFile, AnotherUsersFileKeepsEveryOtherByteWhereverTheLinkStands) {
  // A lone surrogate and numbers a reparse would change: the notes must come back as stored.
  const std::string notes =
      R"("pages":[{"id":"a","items":[{"text":"\ud800 x","w":1e400,"h":1.50,"n":12345678901234567890123}]}])";
  const std::string link = R"("board" : {"key":"s3cr","label":"7B"})";
  struct Case {
    std::string stored, expected;
  };
  const Case cases[] = {
      {"{" + link + R"(,"version":1,)" + notes + "}", R"({"version":1,)" + notes + "}"},
      {R"({"version":1, )" + link + " ,\n" + notes + "}",
       R"({"version":1, )" + std::string("\n") + notes + "}"},
      {R"({"version":1,)" + notes + ",\n  " + link + "\n}", R"({"version":1,)" + notes + "\n}"},
      {R"({"version":1,)" + notes + "," + link + "," + link + "}",
       R"({"version":1,)" + notes + "}"},
  };
  TempDir other_root;
  FakeApp other{shell::Folders{other_root.path(), {}, {}, {}}};
  const fs::path other_file = other_root.path() / "com.brenlow.inkora" / "boards.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(store_->save(app_, c.stored).ok());
    fs::create_directories(other_file.parent_path());
    fs::copy_file(board(), other_file, fs::copy_options::overwrite_existing);
    auto r = store_->load(other);
    ASSERT_TRUE(r.ok() && r->has_value());
    EXPECT_EQ(**r, c.expected);
  }
}

TEST_F(BoardFile, ConcurrentSavesLeaveOneWholeDocument) {
  std::vector<std::string> texts;
  for (int i = 0; i < 8; ++i)
    texts.push_back(R"({"version":1,"pages":[{"id":")" + std::string(1000 + i * 100, 'a' + i) +
                    R"("}]})");
  std::vector<std::thread> threads;
  for (const auto& t : texts)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 20; ++k) EXPECT_TRUE(store_->save(app_, t).ok());
    });
  for (auto& t : threads) t.join();
  const std::string stored = slurp(board());
  EXPECT_NE(std::find(texts.begin(), texts.end(), stored), texts.end());
}

std::vector<fs::path> named(const fs::path& folder, std::string_view prefix) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
  return out;
}

// Anything but a regular file at "boards.json" is never read (a FIFO would block for good) and
// moves aside as it is, so that saves succeed again.
TEST_F(BoardFile, NonRegularBoardFileIsSetAsideUnread) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    fs::file_type type;
  };
  const Case cases[] = {
      {"folder",
       [](const fs::path& p) {
         fs::create_directories(p);
         spit(p / "inner", "kept");
       },
       fs::file_type::directory},
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       fs::file_type::fifo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_start();
    fs::create_directories(data_dir());
    c.make(board());
    std::promise<Result<std::optional<std::string>>> answered;
    auto answer = answered.get_future();
    std::thread([&] { answered.set_value(store_->load(app_)); }).detach();
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Unblock the reader so the test can end.
      const int fd = ::open(board().c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      answer.wait();
      FAIL() << "the load waited on the board file";
    }
    EXPECT_FALSE(answer.get().ok());
    const auto aside = unreadable_copies();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(fs::symlink_status(aside[0]).type(), c.type);
    if (c.type == fs::file_type::directory) {
      EXPECT_EQ(slurp(aside[0] / "inner"), "kept");
    }
    ASSERT_TRUE(store_->save(app_, kDoc).ok());
    EXPECT_EQ(slurp(board()), kDoc);
  }
  // One that appears while the board is open moves aside at the next save.
  fs::remove(board());
  fs::create_directories(board());
  ASSERT_TRUE(store_->save(app_, kDoc).ok());
  EXPECT_EQ(slurp(board()), kDoc);
}

// A board file this user may not read is never replaced unseen: it moves aside, bytes intact.
TEST_F(BoardFile, UnreadableBoardFileSurvivesTheFreshStart) {
  constexpr fs::perms kOpen = fs::perms::owner_all | fs::perms::others_read |
                              fs::perms::others_exec | fs::perms::others_write;
  fs::create_directories(data_dir());
  for (const fs::path& p : {root_.path(), root_.path() / "data"})
    fs::permissions(p, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(data_dir(), kOpen);
  // The folder is the saving user's; the board file is not.
  if (::getuid() == 0) {
    ASSERT_EQ(::chown(data_dir().c_str(), kNobody, kNobody), 0);
  }
  spit(board(), kDoc);
  fs::permissions(board(), fs::perms::none);
  const std::string fresh = R"({"version":1,"pages":[{"id":"fresh"}]})";
  const ChildSave saved = save_as_unprivileged(*store_, app_, fresh, true);
  if (!saved.dropped) GTEST_SKIP() << "cannot switch to the unprivileged user " << kNobody;
  EXPECT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(slurp(board()), fresh);
  const auto aside = unreadable_copies();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(slurp(aside[0]), kDoc);
}

// Sets a file's modification time `seconds` from now.
void age(const fs::path& p, int seconds) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const timespec when{now.tv_sec + seconds, now.tv_nsec};
  const timespec times[] = {when, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

TEST_F(BoardFile, LeftoverTemporaryFileIsKeptBeforeAnySave) {
  const std::string newer = R"({"version":1,"pages":[{"id":"newer"}]})";
  struct Case {
    const char* name;
    std::optional<std::string> board, temp;
    bool kept;
  };
  const Case cases[] = {
      {"a usable document older than the board file", std::string(kDoc), newer, true},
      {"no board file", std::nullopt, newer, true},
      {"a folder at the board file", std::nullopt, newer, true},
      {"the board file's own text", std::string(kDoc), std::string(kDoc), false},
      {"a cut-short write", std::string(kDoc), newer.substr(0, 20), false},
      {"JSON that is no document", std::string(kDoc), std::string("[1,2]"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_start();
    fs::create_directories(data_dir());
    if (c.board) spit(board(), *c.board);
    if (std::string_view(c.name).starts_with("a folder")) fs::create_directories(board());
    spit(temp(), *c.temp);
    age(temp(), -60);
    (void)store_->load(app_);
    ASSERT_TRUE(store_->save(app_, kDoc).ok());
    const auto kept = named(data_dir(), "boards.recovered-");
    if (c.kept) {
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(slurp(kept[0]), *c.temp);
      EXPECT_TRUE(kept[0].filename().string().ends_with(".json"));
    } else {
      EXPECT_TRUE(kept.empty());
    }
  }
}

// A kill between a save's flushed write and its rename: the temporary file is the last save.
TEST_F(BoardFile, ANewerWholeTemporaryFileIsTheLastSave) {
  const std::string older = kDoc.data();
  const std::string newer = R"({"version":1,"current":0,"pages":[{"id":"newer","items":[]}]})";
  struct Case {
    const char* name;
    std::string temp;
    int temp_age;  // seconds from the board file's time
    std::string loaded;
    std::vector<std::string> recovered;
  };
  const Case cases[] = {
      {"a usable document written after the board file", newer, 5, newer, {older}},
      {"the same, within the same second", newer, 0, newer, {older}},
      {"one written before the board file", newer, -5, older, {newer}},
      {"a cut-short write", newer.substr(0, newer.size() - 3), 5, older, {}},
      {"JSON that is no document", "[1,2]", 5, older, {}},
      {"the board file's own text", older, 5, older, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_start();
    fs::create_directories(data_dir());
    spit(board(), older);
    spit(temp(), c.temp);
    age(board(), -100);
    age(temp(), -100 + c.temp_age);
    if (c.temp_age == 0) {
      struct stat st {};
      ASSERT_EQ(::stat(board().c_str(), &st), 0);
      const timespec times[] = {st.st_mtim, st.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, temp().c_str(), times, 0), 0);
    }
    auto r = store_->load(app_);
    ASSERT_TRUE(r.ok() && r->has_value());
    EXPECT_EQ(**r, c.loaded);
    // The page's next save builds on what it loaded; every earlier text is still on disk.
    ASSERT_TRUE(store_->save(app_, **r).ok());
    EXPECT_EQ(slurp(board()), c.loaded);
    std::vector<std::string> kept;
    for (const auto& p : named(data_dir(), "boards.recovered-")) kept.push_back(slurp(p));
    EXPECT_EQ(kept, c.recovered);
    // A second start finds nothing more to recover.
    ASSERT_TRUE(store_->load(app_).ok());
    EXPECT_EQ(named(data_dir(), "boards.recovered-").size(), c.recovered.size());
  }
}

TEST_F(BoardFile, RecoveredCopiesAreBoundedToTheNewest) {
  constexpr int kMade = 9;
  constexpr int kKept = 5;
  const auto name = [](int i) {
    // Names in another order than their ages: the age of what a copy holds decides.
    return "boards.recovered-2026010" + std::to_string((i * 4) % kMade) + "T000000Z.json";
  };
  fs::create_directories(data_dir());
  spit(board(), kDoc);
  for (int i = 0; i < kMade; ++i) {
    spit(data_dir() / name(i), R"({"version":1,"pages":[]})");
    age(data_dir() / name(i), -500 + i);
  }
  spit(data_dir() / "boards.unreadable-20260101T000000Z.json", "not json");
  ASSERT_TRUE(store_->load(app_).ok());
  std::vector<std::string> names;
  for (const auto& p : named(data_dir(), "boards.recovered-")) names.push_back(p.filename());
  std::vector<std::string> expected;
  for (int i = kMade - kKept; i < kMade; ++i) expected.push_back(name(i));
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(named(data_dir(), "boards.unreadable-").size(), 1u);
}

// Another user's files at the copies' names (planted while the folder was open to others) count
// for nothing: this user's newest five stay, and theirs stay where they are, partial ones too.
TEST_F(BoardFile, AnotherUsersCopiesNeitherCountNorGo) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to plant a file as another user";
  constexpr int kOwn = 5;
  fs::create_directories(data_dir());
  spit(board(), kDoc);
  std::vector<fs::path> own, theirs;
  for (int i = 0; i < kOwn; ++i) {
    own.push_back(data_dir() / ("boards.recovered-2026010" + std::to_string(i) + "T000000Z.json"));
    spit(own.back(), R"({"version":1,"pages":[]})");
    age(own.back(), -500 + i);
  }
  for (const char* n :
       {"boards.recovered-20990101T000000Z.json", "boards.recovered-20990102T000000Z.json",
        "boards.recovered-20990103T000000Z.json.tmp"}) {
    theirs.push_back(data_dir() / n);
    spit(theirs.back(), R"({"version":1,"pages":[]})");
    ASSERT_EQ(::chown(theirs.back().c_str(), kNobody, kNobody), 0);
  }
  ASSERT_TRUE(store_->load(app_).ok());
  for (const auto& p : own) EXPECT_TRUE(fs::exists(p)) << p;
  for (const auto& p : theirs) EXPECT_TRUE(fs::exists(p)) << p;
}

TEST_F(BoardFile, PartialCopiesOfAKilledStartAreCleaned) {
  fs::create_directories(data_dir());
  const char* partial[] = {"boards.unreadable-20260101T000000Z.json.tmp",
                           "boards.recovered-20260101T000000Z-2.json.tmp"};
  const char* kept[] = {"boards.unreadable-20260101T000000Z.json", "notes.json.tmp"};
  for (const char* n : partial) spit(data_dir() / n, "part");
  for (const char* n : kept) spit(data_dir() / n, "whole");
  spit(board(), kDoc);
  ASSERT_TRUE(store_->load(app_).ok());
  for (const char* n : partial) EXPECT_FALSE(fs::exists(data_dir() / n)) << n;
  for (const char* n : kept) EXPECT_EQ(slurp(data_dir() / n), "whole") << n;
}

TEST_F(BoardFile, OnlyTheUserMayReadTheNotes) {
  constexpr auto kUserOnly = fs::perms::owner_read | fs::perms::owner_write;
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  const mode_t old_mask = ::umask(022);
  ASSERT_TRUE(store_->save(app_, kLinked).ok());
  EXPECT_EQ(mode(root_.path() / "data"), fs::perms::owner_all);
  EXPECT_EQ(mode(data_dir()), fs::perms::owner_all);
  EXPECT_EQ(mode(board()), kUserOnly);
  spit(board(), "[1]");
  ASSERT_TRUE(store_->load(app_).ok());
  ASSERT_EQ(unreadable_copies().size(), 1u);
  EXPECT_EQ(mode(unreadable_copies()[0]), kUserOnly);

  // A looser key file is tightened, not replaced: what it sealed still opens.
  ASSERT_TRUE(store_->save(app_, kLinked).ok());
  const fs::path key_file = protection_key_path(data_dir());
  const std::string key = slurp(key_file);
  fs::permissions(key_file, kUserOnly | fs::perms::group_read | fs::perms::others_read);
  auto loaded = store_->load(app_);
  ASSERT_TRUE(loaded.ok() && loaded->has_value());
  EXPECT_EQ(nlohmann::json::parse(**loaded)["board"]["key"], kKeyAsTyped);
  EXPECT_EQ(mode(key_file), kUserOnly);
  EXPECT_EQ(slurp(key_file), key);
  ::umask(old_mask);
}

// Only a missing or malformed key file is replaced; one that cannot be read fails the save and
// stays, with the board file, as it was.
TEST_F(BoardFile, AKeyFileThatCannotBeReadIsNeverReplaced) {
  fs::create_directories(data_dir());
  for (const fs::path& p : {root_.path(), root_.path() / "data"})
    fs::permissions(p, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(data_dir(), fs::perms::all);
  spit(board(), kDoc);
  const fs::path key_file = protection_key_path(data_dir());
  spit(key_file, std::string(32, 'k'));
  ASSERT_EQ(::chown(key_file.c_str(), kNobody, kNobody), ::getuid() == 0 ? 0 : -1);
  if (::getuid() == 0) {
    ASSERT_EQ(::chown(data_dir().c_str(), kNobody, kNobody), 0);
  }
  fs::permissions(key_file, fs::perms::none);
  const ChildSave saved = save_as_unprivileged(*store_, app_, kLinked);
  if (!saved.dropped || ::getuid() != 0) GTEST_SKIP() << "needs root to hand the key to nobody";
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.error, "cannot protect the board key: Permission denied");
  EXPECT_EQ(slurp(key_file), std::string(32, 'k'));
  EXPECT_EQ(slurp(board()), kDoc);
}

// A key file that cannot be read for now (here: no access for the user running the app) drops the
// link from the loaded document only: the saves that follow keep it as stored, until the page
// sends a link of its own.
TEST_F(BoardFile, ALinkWhoseKeyCannotBeOpenedForNowIsKeptBySaves) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to keep the key from nobody for a while";
  fs::create_directories(data_dir());
  for (const fs::path& p : {root_.path(), root_.path() / "data"})
    fs::permissions(p, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(data_dir(), fs::perms::all);
  ASSERT_TRUE(store_->save(app_, kLinked).ok());  // the key file is root's, 0600
  for (const auto& e : fs::directory_iterator(data_dir())) {
    if (e.path() == protection_key_path(data_dir())) continue;
    ASSERT_EQ(::chown(e.path().c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(::chown(data_dir().c_str(), kNobody, kNobody), 0);
  const auto stored = nlohmann::json::parse(slurp(board()));
  const std::string edited = R"({"version":1,"theme":"light","pages":[{"id":"q","items":[]}]})";
  auto report = in_child([&]() -> std::string {
    if (::setegid(kNobody) != 0 || ::seteuid(kNobody) != 0) return "not nobody";
    std::string out;
    auto loaded = store_->load(app_);
    out += (loaded.ok() && loaded->has_value() ? **loaded : "load failed") + "\n";
    for (const std::string& doc : {edited, std::string("{ }")}) {
      auto saved = store_->save(app_, doc);
      out += (saved.ok() ? slurp(board()) : "save failed: " + saved.error()) + "\n";
    }
    if (::seteuid(0) != 0 || ::chown(data_dir().c_str(), 0, 0) != 0) return "not root again";
    auto relinked = store_->save(app_, R"({"board":{"key":"fresh"}})");
    auto unlinked = store_->save(app_, edited);
    out += relinked.ok() && unlinked.ok() ? slurp(board()) : "save failed";
    return out;
  });
  ASSERT_TRUE(report);
  ASSERT_NE(*report, "not nobody");
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = report->find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(report->substr(at, nl - at));
  lines.push_back(report->substr(report->rfind('\n') + 1));
  ASSERT_EQ(lines.size(), 4u) << *report;
  for (const auto& line : lines) ASSERT_TRUE(line.starts_with("{")) << *report;

  auto loaded = nlohmann::json::parse(lines[0]);
  EXPECT_FALSE(loaded.contains("board"));
  EXPECT_EQ(loaded["pages"], stored["pages"]);
  // Each save of the board puts the link back as stored, the key still sealed.
  auto kept = nlohmann::json::parse(lines[1]);
  EXPECT_EQ(kept["board"], stored["board"]);
  kept.erase("board");
  EXPECT_EQ(kept, nlohmann::json::parse(edited));
  EXPECT_EQ(nlohmann::json::parse(lines[2]), nlohmann::json({{"board", stored["board"]}}));
  // The page's own link replaces it; after that, a save without a link has none.
  EXPECT_EQ(lines[3], edited);
  // Read again with the key: the link of the first save, as typed.
  spit(board(), lines[2]);
  auto r = store_->load(app_);
  ASSERT_TRUE(r.ok() && r->has_value());
  EXPECT_EQ(nlohmann::json::parse(**r)["board"]["key"], kKeyAsTyped);
}

// A stored text that is JSON but no usable document is answered with its key opened; the copy
// kept of it holds the key protected.
TEST_F(BoardFile, AKeyInAnUnusableDocumentIsOpened) {
  const std::string doc = R"({"version":2,"pages":[],"board":{"key":"s3cr-KEY"}})";
  ASSERT_TRUE(store_->save(app_, doc).ok());
  auto r = store_->load(app_);
  ASSERT_TRUE(r.ok() && r->has_value());
  EXPECT_EQ(**r, doc);
  ASSERT_EQ(unreadable_copies().size(), 1u);
  EXPECT_EQ(slurp(unreadable_copies()[0]).find("s3cr"), std::string::npos);
}

// Running copies on one data folder: each save replaces the file whole, never mixed with
// the other's.
TEST_F(BoardFile, SavesOfThreeProcessesNeverMix) {
  constexpr int kSaves = 30;
  constexpr std::size_t kMegabyte = 1 << 20;
  fs::create_directories(data_dir());
  std::vector<std::string> texts;
  for (int i = 0; i < 3; ++i)
    texts.push_back(R"({"version":1,"pages":[{"id":")" +
                    std::string((i + 1) * kMegabyte, char('a' + i)) + R"("}]})");
  std::vector<pid_t> children;
  for (const auto& text : texts) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int failed = 0;
      for (int k = 0; k < kSaves; ++k) failed += store_->save(app_, text).ok() ? 0 : 1;
      ::_exit(failed);
    }
    children.push_back(pid);
  }
  // Meanwhile the file is always one whole text.
  int looks = 0;
  for (bool running = true; running; ++looks) {
    running = false;
    for (pid_t pid : children) running |= ::waitpid(pid, nullptr, WNOHANG) == 0;
    if (!fs::exists(board())) continue;
    const std::string stored = slurp(board());
    ASSERT_NE(std::find(texts.begin(), texts.end(), stored), texts.end())
        << "after " << looks << " looks: " << stored.size() << " bytes";
  }
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  EXPECT_NE(std::find(texts.begin(), texts.end(), slurp(board())), texts.end());
}

// Another user of the machine, in a data folder others may write (0777, as a shared image may
// leave it): nothing they plant in it makes a save write into their files or seal with their key,
// for the saving user root or an unprivileged one. The other user is any uid not the saver's.
TEST_F(BoardFile, AnotherUsersPlantsInASharedFolderAreNeverFollowed) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to plant files as another user";
  constexpr uid_t kOther = 61234;
  struct Saver {
    const char* name;
    uid_t uid;
  };
  for (const Saver saver : {Saver{"root", 0}, Saver{"an unprivileged user", kNobody}}) {
    SCOPED_TRACE(saver.name);
    fresh_start();
    fs::create_directories(data_dir());
    for (const fs::path& p : {root_.path(), root_.path() / "data"})
      fs::permissions(p, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(::chown(data_dir().c_str(), saver.uid, saver.uid), 0);
    fs::permissions(data_dir(), fs::perms::all);
    // The other user's own files, which they can read: where their links point.
    const fs::path theirs = root_.path() / "theirs";
    fs::create_directories(theirs);
    const auto their_file = [&](const char* name, const std::string& text) {
      const fs::path f = theirs / name;
      spit(f, text);
      fs::permissions(f, fs::perms::all);  // writable for the saver that is not root
      EXPECT_EQ(::chown(f.c_str(), kOther, kOther), 0);
      return f;
    };
    const auto plant_link = [&](const fs::path& target, const char* name) {
      const fs::path link = data_dir() / name;
      fs::create_symlink(target, link);
      EXPECT_EQ(::lchown(link.c_str(), kOther, kOther), 0);
    };
    const fs::path temp_victim = their_file("temp", "theirs");
    const fs::path key_victim = their_file("new-key", "theirs");
    plant_link(temp_victim, "boards.json.tmp");
    plant_link(theirs / "made-by-lock", "boards.lock");
    // Their key, which they know. The link at the temporary name the new key is made under is
    // planted by the saving child itself, which alone knows its pid.
    const std::string their_key(32, 'K');
    const fs::path planted_key = data_dir() / "protection.key";
    spit(planted_key, their_key);
    ASSERT_EQ(::chown(planted_key.c_str(), kOther, kOther), 0);

    auto report = in_child([&]() -> std::string {
      if (saver.uid != 0 &&
          (::setgroups(0, nullptr) != 0 || ::setgid(saver.uid) != 0 || ::setuid(saver.uid) != 0))
        return "not the saver";
      fs::create_symlink(key_victim, protection_key_path(data_dir()).string() + ".new-" +
                                         std::to_string(::getpid()));
      auto r = store_->save(app_, kLinked);
      return r.ok() ? "ok" : r.error();
    });
    ASSERT_TRUE(report);
    ASSERT_EQ(*report, "ok");

    EXPECT_EQ(slurp(temp_victim), "theirs");
    EXPECT_EQ(slurp(key_victim), "theirs");
    EXPECT_FALSE(fs::exists(theirs / "made-by-lock"));
    EXPECT_EQ(fs::status(data_dir()).permissions() & fs::perms::all, fs::perms::owner_all);
    for (const char* name : {"boards.json", "boards.lock", "protection.key"}) {
      struct stat st {};
      ASSERT_EQ(::lstat((data_dir() / name).c_str(), &st), 0) << name;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
      EXPECT_EQ(st.st_uid, saver.uid) << name;
    }
    // Sealed with a key of the saver's own: theirs, set aside, opens nothing.
    EXPECT_NE(slurp(planted_key), their_key);
    bool aside = false;
    for (const auto& e : fs::directory_iterator(data_dir()))
      aside |= e.path().filename().string().starts_with("protection.key.foreign-") &&
               slurp(e.path()) == their_key;
    EXPECT_TRUE(aside);
    const std::string stored = slurp(board());
    const std::string sealed = nlohmann::json::parse(stored)["board"]["key"];
    const fs::path their_box = theirs / "their.key";
    spit(their_box, their_key);
    auto sealed_bytes = base64_decode(std::string_view(sealed).substr(kProtectedKeyPrefix.size()));
    ASSERT_TRUE(sealed_bytes.ok());
    EXPECT_FALSE(shell::UserSecretBox(their_box).open(*sealed_bytes).ok());
  }
}

// A data folder of another user's is refused, with the reason, and nothing is written in it.
TEST_F(BoardFile, ADataFolderOfAnotherUsersIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
  fs::create_directories(data_dir());
  fs::permissions(data_dir(), fs::perms::all);
  ASSERT_EQ(::chown(data_dir().c_str(), kNobody, kNobody), 0);
  const std::string why = data_dir().string() + " belongs to another user";
  EXPECT_EQ(store_->load(app_).error(), why);
  EXPECT_EQ(store_->save(app_, kLinked).error(), why);
  EXPECT_TRUE(fs::is_empty(data_dir()));
  EXPECT_EQ(fs::status(data_dir()).permissions() & fs::perms::all, fs::perms::all);
  // Nor through a link of another user's to a folder of the user's own.
  fs::remove(data_dir());
  const fs::path own = root_.path() / "own";
  fs::create_directories(own);
  fs::create_symlink(own, data_dir());
  ASSERT_EQ(::lchown(data_dir().c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(store_->save(app_, kLinked).error(),
            data_dir().string() + " is a link that belongs to another user");
  EXPECT_TRUE(fs::is_empty(own));
}

// A document another user put at the temporary name is no save of this user's: it neither takes
// the board's place nor is kept as a recovered copy.
TEST_F(BoardFile, AnotherUsersFileAtTheTemporaryNameIsNoSave) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to plant a file as another user";
  const std::string theirs =
      R"({"version":1,"pages":[{"id":"theirs"}],"board":{"key":"THEIR-KEY","classId":9}})";
  for (const bool with_board : {true, false}) {
    SCOPED_TRACE(with_board ? "beside the board file" : "alone");
    fresh_start();
    fs::create_directories(data_dir());
    if (with_board) spit(board(), kDoc);
    spit(temp(), theirs);
    ASSERT_EQ(::chown(temp().c_str(), kNobody, kNobody), 0);
    auto loaded = store_->load(app_);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->value_or("none"), with_board ? std::string(kDoc) : "none");
    for (const auto& e : fs::directory_iterator(data_dir())) {
      if (e.path() != temp()) {
        EXPECT_NE(slurp(e.path()), theirs) << e.path();
      }
    }
  }
}

TEST_F(BoardFile, AnotherUsersBoardFileLoadsWithoutItsLink) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to plant a file as another user";
  const std::string theirs =
      R"({"version":1,"pages":[{"id":"n"}],"board":{"key":"THEIR-KEY","classId":9}})";
  fs::create_directories(data_dir());
  spit(board(), theirs);
  ASSERT_EQ(::chown(board().c_str(), kNobody, kNobody), 0);
  auto loaded = store_->load(app_);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->value_or("none"), R"({"version":1,"pages":[{"id":"n"}]})");
  // The board file of this user's own, or root's, keeps its link.
  for (const uid_t owner : {::geteuid(), uid_t{0}}) {
    ASSERT_EQ(::chown(board().c_str(), owner, owner), 0);
    loaded = store_->load(app_);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->value_or("none"), theirs);
  }
}

}  // namespace
}  // namespace inkora
