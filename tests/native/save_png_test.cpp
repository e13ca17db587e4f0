#include "save_png.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "host_fixture.hpp"

namespace inkora {
namespace {

using testing::FakeApp;
using testing::slurp;
using testing::spit;
using testing::TempDir;
namespace fs = std::filesystem;

// The unprivileged user a test run as root exports as, and another user's files are given to.
constexpr uid_t kNobody = 65534;
constexpr uid_t kOther = 61234;

TEST(SavePng, BaseFolderIsTheFirstPresentOne) {
  struct Case {
    bool pictures, documents, downloads;
    const char* expected;  // folder under the root that receives Inkora/
  };
  const Case cases[] = {
      {true, true, true, "Pictures"},
      {false, true, true, "Documents"},
      {false, false, true, "Downloads"},
      {false, false, false, "data/com.brenlow.inkora"},
  };
  for (const auto& c : cases) {
    TempDir root;
    auto folder = [&](bool present, const char* name) -> std::optional<fs::path> {
      const fs::path p = root.path() / name;
      if (present) fs::create_directories(p);
      return p;  // named but absent folders must be skipped too
    };
    FakeApp app{shell::Folders{root.path() / "data", folder(c.pictures, "Pictures"),
                               folder(c.documents, "Documents"), folder(c.downloads, "Downloads")}};
    auto r = save_png(app, "", "");
    ASSERT_TRUE(r.ok()) << r.error();
    const fs::path expected = root.path() / c.expected / "Inkora" / "inkora.png";
    EXPECT_EQ(*r, expected.string());
    EXPECT_TRUE(fs::is_regular_file(expected));
    EXPECT_EQ(fs::file_size(expected), 0u);
  }
}

TEST(SavePng, Failures) {
  TempDir root;
  const fs::path pictures = root.path() / "Pictures";
  fs::create_directories(pictures);
  FakeApp app{shell::Folders{root.path() / "data", pictures, {}, {}}};

  // A bad picture: the folder is made, no file is written.
  EXPECT_EQ(save_png(app, "a", "Zg").error(), "Invalid padding");
  EXPECT_TRUE(fs::is_directory(pictures / "Inkora"));
  EXPECT_FALSE(fs::exists(pictures / "Inkora" / "a.png"));

  // A folder where the picture should be.
  fs::remove_all(pictures / "Inkora");
  fs::create_directories(pictures / "Inkora" / "a.png");
  EXPECT_EQ(save_png(app, "a", "Zg==").error(), "Is a directory");

  FakeApp nowhere{shell::Folders{}};
  EXPECT_EQ(save_png(nowhere, "a", "Zg==").error(), "unknown path");
}

TEST(SavePng, ReplacesAnEarlierFileOfTheSameName) {
  TempDir root;
  FakeApp app{shell::Folders{root.path(), {}, {}, {}}};
  ASSERT_TRUE(save_png(app, "p", "Zm9vYmFy").ok());
  auto r = save_png(app, "p", "Zg==");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(slurp(*r), "f");
}

// A write cut short (a full disk, a crash) leaves the earlier picture of that name whole.
TEST(SavePng, AFailedWriteLeavesTheEarlierPicture) {
  TempDir root;
  FakeApp app{shell::Folders{root.path(), {}, {}, {}}};
  auto first = save_png(app, "p", "Zm9vYmFy");  // "foobar"
  ASSERT_TRUE(first.ok());
  const auto cut = testing::in_child([&]() -> std::string {
    testing::limit_file_size(3);
    auto r = save_png(app, "p", "MDEyMzQ1Njc4OQ==");  // ten digits
    return r.ok() ? "saved" : r.error();
  });
  EXPECT_EQ(cut, "File too large");
  EXPECT_EQ(slurp(*first), "foobar");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::path(*first).parent_path()))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"p.png"});  // no temporary file stays
}

// The id of a process that has ended.
pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// A kill mid-export leaves the hidden temporary picture; the next export removes it, and only
// the leftovers of processes that have ended.
TEST(SavePng, APictureCutShortByAKillGoesAtTheNextExport) {
  TempDir root;
  FakeApp app{shell::Folders{root.path(), {}, {}, {}}};
  const fs::path folder = root.path() / "com.brenlow.inkora" / "Inkora";
  fs::create_directories(folder);
  const std::string dead = std::to_string(ended_process());
  const std::string mine = std::to_string(::getpid());
  const std::string running = std::to_string(::getppid());
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {".inkora-20260101-0900-p1.png." + dead + "-0.tmp", true},
      {".other.png." + dead + "-12.tmp", true},
      {".inkora.png." + mine + "-3.tmp", true},  // an earlier process with this id
      {".inkora.png." + running + "-0.tmp", false},
      {"inkora.png." + dead + "-0.tmp", false},  // not one of ours: not hidden
      {".inkora.png." + dead + ".tmp", false},
      {".inkora.png.x" + dead + "-0.tmp", false},
      {"." + dead + "-0.tmp", false},
      {"kept.png", false},
  };
  for (const auto& c : cases) spit(folder / c.name, "part");
  ASSERT_TRUE(save_png(app, "p", "Zg==").ok());
  for (const auto& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
}

// As the kernel guards links in shared folders: a picture folder of another user's, or reached
// through their link, is not written into; the next folder in the order takes the picture. A
// link of the user's own (Pictures on another disk) still works.
TEST(SavePng, FoldersOfAnotherUserAreNotWrittenInto) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give folders to another user";
  enum class Plant { own_link, their_link, their_subfolder, their_pictures };
  struct Case {
    const char* name;
    Plant plant;
    const char* answered;  // under the root
    const char* lands;
  };
  const Case cases[] = {
      {"a link of the user's own", Plant::own_link, "Pictures/Inkora/p.png",
       "elsewhere/Inkora/p.png"},
      {"another user's link", Plant::their_link, "Documents/Inkora/p.png",
       "Documents/Inkora/p.png"},
      {"another user's Inkora folder", Plant::their_subfolder, "Documents/Inkora/p.png",
       "Documents/Inkora/p.png"},
      {"another user's Pictures folder", Plant::their_pictures, "Documents/Inkora/p.png",
       "Documents/Inkora/p.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const fs::path pictures = root.path() / "Pictures";
    const fs::path elsewhere = root.path() / "elsewhere";
    fs::create_directories(pictures);
    fs::create_directories(root.path() / "Documents");
    fs::create_directories(elsewhere / "Inkora");
    const fs::path inkora = pictures / "Inkora";
    switch (c.plant) {
      case Plant::own_link:
        fs::create_symlink(elsewhere / "Inkora", inkora);
        break;
      case Plant::their_link:
        fs::create_symlink(elsewhere / "Inkora", inkora);
        ASSERT_EQ(::lchown(inkora.c_str(), kOther, kOther), 0);
        break;
      case Plant::their_subfolder:
        fs::create_directories(inkora);
        ASSERT_EQ(::chown(inkora.c_str(), kOther, kOther), 0);
        break;
      case Plant::their_pictures:
        ASSERT_EQ(::chown(pictures.c_str(), kOther, kOther), 0);
        break;
    }
    FakeApp app{shell::Folders{root.path() / "data", pictures, root.path() / "Documents", {}}};
    auto r = save_png(app, "p", "Zg==");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, (root.path() / c.answered).string());
    EXPECT_EQ(slurp(root.path() / c.lands), "f");
    if (c.plant != Plant::own_link) {
      EXPECT_TRUE(fs::is_empty(elsewhere / "Inkora"));
    }
  }
  // With no folder of the user's own besides it, the application data folder takes it.
  TempDir root;
  const fs::path pictures = root.path() / "Pictures";
  fs::create_directories(pictures);
  ASSERT_EQ(::chown(pictures.c_str(), kOther, kOther), 0);
  FakeApp app{shell::Folders{root.path() / "data", pictures, {}, {}}};
  auto r = save_png(app, "p", "Zg==");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (root.path() / "data" / "com.brenlow.inkora" / "Inkora" / "p.png").string());
}

// Runs `body` as the unprivileged user "nobody" in a child process; gives its report.
std::string as_nobody(const std::function<std::string()>& body) {
  return testing::in_child(
             [&] { return testing::become_unprivileged() ? body() : "could not become nobody"; })
      .value_or("no report");
}

TEST(SavePng, AnInkoraThatIsNoFolderOfTheUsersOwnGivesWayToTheNext) {
  enum class Entry { file, fifo, link_to_file };
  struct Case {
    const char* name;
    Entry entry;
    bool theirs;  // planted by another user: root, for a test run as nobody
  };
  const Case cases[] = {
      {"the user's own file", Entry::file, false},
      {"the user's own FIFO", Entry::fifo, false},
      {"the user's own link to a file", Entry::link_to_file, false},
      {"another user's file", Entry::file, true},
      {"another user's FIFO", Entry::fifo, true},
  };
  // Gives where the picture went, or the failure.
  const auto export_with = [](const Case& c, bool as_user, uid_t user) -> std::string {
    TempDir root;
    const fs::path pictures = root.path() / "Pictures";
    fs::create_directories(pictures);
    fs::create_directories(root.path() / "Documents");
    const fs::path inkora = pictures / "Inkora";
    switch (c.entry) {
      case Entry::file:
        spit(inkora, "");
        break;
      case Entry::fifo:
        if (::mkfifo(inkora.c_str(), 0666) != 0) return "no FIFO";
        break;
      case Entry::link_to_file:
        spit(root.path() / "file", "");
        fs::create_symlink(root.path() / "file", inkora);
        break;
    }
    // Everything the user's, but what another user planted.
    for (const auto& e : fs::recursive_directory_iterator(root.path())) {
      const uid_t owner = e.path() != inkora || !c.theirs ? user : as_user ? 0 : kOther;
      if (::lchown(e.path().c_str(), owner, owner) != 0) return "cannot give away";
    }
    if (::chown(root.path().c_str(), user, user) != 0) return "cannot give away";
    const auto run = [&]() -> std::string {
      FakeApp app{shell::Folders{root.path() / "data", pictures, root.path() / "Documents", {}}};
      auto r = save_png(app, "p", "Zg==");
      if (!r) return "failed: " + r.error();
      return fs::relative(*r, root.path()).string() + " " + slurp(*r);
    };
    return as_user ? as_nobody(run) : run();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string lands = "Documents/Inkora/p.png f";
    if (!c.theirs || ::getuid() == 0) {
      EXPECT_EQ(export_with(c, false, ::getuid()), lands);
    }
    if (::getuid() == 0) {
      EXPECT_EQ(export_with(c, true, kNobody), lands) << "as nobody";
    }
  }
}

}  // namespace
}  // namespace inkora
