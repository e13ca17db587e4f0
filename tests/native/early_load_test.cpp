#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>

#include "board_store.hpp"
#include "dispatch.hpp"
#include "host_fixture.hpp"

namespace inkora {
namespace {

using testing::FakeApp;
using testing::TempDir;
namespace fs = std::filesystem;

const std::string kBefore = R"({"version":1,"current":0,"pages":[{"id":"a","items":[]}]})";
const std::string kAfter = R"({"version":1,"current":0,"pages":[{"id":"b","items":[]}]})";

void write(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A window's host on a data folder of its own that holds the board `kBefore`.
struct Host {
  Host() {
    fs::create_directories(dir());
    write(dir() / "boards.json", kBefore);
  }
  fs::path dir() const { return root.path() / "data" / "com.brenlow.inkora"; }
  // The window's start: the early load runs on the file queue.
  void start() {
    auto plugin = make_early_load_plugin();
    ASSERT_TRUE(plugin->setup(*app, shell::Json()));
    ASSERT_TRUE(app->file_queue().drain(std::chrono::seconds(30)));
  }
  // The page's load_boards: the text answered, or "null".
  std::string load() {
    auto body = std::make_shared<std::string>();
    shell::Invoke invoke;
    invoke.name = "load_boards";
    invoke.args = shell::Json::object();
    invoke.app = app;
    invoke.responder = shell::Responder([body](bool, std::string b) { *body = std::move(b); },
                                        [body](std::string text) { *body = std::move(text); });
    EXPECT_TRUE(dispatch_command(invoke));
    EXPECT_TRUE(app->file_queue().drain(std::chrono::seconds(30)));
    return *body;
  }

  TempDir root;
  std::shared_ptr<FakeApp> app =
      std::make_shared<FakeApp>(shell::Folders{root.path() / "data", {}, {}, {}});
};

// Whatever became of the board file between the early load and the page's load (a save goes by
// a rename), the page gets what is on disk then, or the board the window read when it is gone.
TEST(EarlyLoad, ThePageGetsTheBoardAsItIsWhenItAsks) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> meanwhile;
    std::string loaded;
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, kBefore},
      {"replaced",
       [](const fs::path& d) {
         write(d / "boards.json.new", kAfter);
         fs::rename(d / "boards.json.new", d / "boards.json");
       },
       kAfter},
      // The window read it: the host writes it back rather than have the page start afresh.
      {"removed", [](const fs::path& d) { fs::remove(d / "boards.json"); }, kBefore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    host.start();
    c.meanwhile(host.dir());
    EXPECT_EQ(host.load(), c.loaded);
  }
}

TEST(EarlyLoad, OnlyTheFirstLoadIsAnsweredFromIt) {
  Host host;
  host.start();
  EXPECT_EQ(host.load(), kBefore);
  write(host.dir() / "boards.json.new", kAfter);
  fs::rename(host.dir() / "boards.json.new", host.dir() / "boards.json");
  EXPECT_EQ(host.load(), kAfter);
}

TEST(EarlyLoad, ALoadBeforeTheEarlyOneRanLeavesItUndone) {
  Host host;
  EXPECT_EQ(host.load(), kBefore);
  host.start();
  write(host.dir() / "boards.json.new", kAfter);
  fs::rename(host.dir() / "boards.json.new", host.dir() / "boards.json");
  EXPECT_EQ(host.load(), kAfter);
}

}  // namespace
}  // namespace inkora
