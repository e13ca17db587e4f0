/*
 * Drives the command dispatcher with single invokes against a FakeApp whose folders sit under a
 * fresh temporary root. send builds the Invoke with a responder that records the answer in a
 * shared Answer. call also drains the file queue, because board and picture commands answer from
 * there. The tests cover exact-name matching, argument error texts, a board round trip, cleanup of
 * a killed export's leftover, queue ordering, and save_png's answer.
 */
#include "dispatch.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "host_fixture.hpp"

namespace inkora {
namespace {

using testing::FakeApp;
using testing::slurp;
using testing::TempDir;
namespace fs = std::filesystem;

// The responder's result: called tells whether any answer came; body is the raw text sent.
struct Answer {
  bool called = false;
  bool ok = false;
  std::string body;
};

class Dispatch : public ::testing::Test {
 protected:
  // Runs one invoke; `handled` is what the dispatcher reported.
  Answer call(const std::string& name, shell::Json args, bool* handled = nullptr) {
    auto answer = send(name, std::move(args), handled);
    // The board and picture commands answer from the file queue.
    EXPECT_TRUE(app_->file_queue().drain(std::chrono::seconds(30)));
    return *answer;
  }
  // Hands one invoke to the dispatcher and gives back its answer as it comes.
  std::shared_ptr<Answer> send(const std::string& name, shell::Json args, bool* handled = nullptr) {
    auto answer = std::make_shared<Answer>();
    shell::Invoke invoke;
    invoke.name = name;
    invoke.args = std::move(args);
    invoke.app = app_;
    // The Answer is shared with the responder, so an answer that comes later from the queue still
    // has somewhere to land.
    invoke.responder = shell::Responder([answer](bool ok, std::string body) {
      *answer = {true, ok, std::move(body)};
    });
    const bool h = dispatch_command(invoke);
    if (handled) *handled = h;
    return answer;
  }
  // The error text the page sees (the responder sends it as a JSON string).
  static std::string error_text(const Answer& a) {
    EXPECT_TRUE(a.called && !a.ok);
    // Parsing without exceptions: a body that is not a JSON string is returned as it stands.
    auto j = shell::Json::parse(a.body, nullptr, false);
    return j.is_string() ? j.get<std::string>() : a.body;
  }

  // Data root plus the identifier FakeApp configures; boards.json and, with no pictures folder
  // set, the Inkora picture folder live here.
  fs::path data_dir() const { return root_.path() / "data" / "com.brenlow.inkora"; }

  TempDir root_;
  std::shared_ptr<FakeApp> app_ =
      std::make_shared<FakeApp>(shell::Folders{root_.path() / "data", {}, {}, {}});
};

TEST_F(Dispatch, OnlyTheExactNamesAreHandled) {
  // Case changes, blanks, a letter more or less, the empty name and a shell-style name must all
  // fall through, and no answer may be sent.
  for (const char* name : {"SAVE_PNG", "save_png ", "savepng", "save_pngs", "load_boardz",
                           "update_fetcH", "Update_install", "", "plugin:app|version"}) {
    bool handled = true;
    const Answer a = call(name, shell::Json::object(), &handled);
    EXPECT_FALSE(handled) << name;
    EXPECT_FALSE(a.called) << name;
  }
}

TEST_F(Dispatch, ArgumentErrorsNameTheKeyAndTheCommand) {
  struct Case {
    const char* name;
    shell::Json args;
    std::string text;
  };
  const Case cases[] = {
      {"save_boards",
       {{"data", 5}},
       "invalid args `data` for command `save_boards`: invalid type: integer `5`, expected a "
       "string"},
      {"save_boards",
       {{"data", nullptr}},
       "invalid args `data` for command `save_boards`: invalid type: null, expected a string"},
      {"save_png",
       {{"fileName", "x"}},
       "invalid args `dataBase64` for command `save_png`: command save_png missing required key "
       "dataBase64"},
      {"save_png", shell::Json::object(),
       "invalid args `fileName` for command `save_png`: command save_png missing required key "
       "fileName"},
  };
  // An argument error is answered, but the command still counts as handled.
  for (const auto& c : cases) {
    bool handled = false;
    const Answer a = call(c.name, c.args, &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(error_text(a), c.text);
  }
  // The bodies never ran: nothing was created on disk.
  EXPECT_FALSE(fs::exists(root_.path() / "data"));
}

TEST_F(Dispatch, BoardsRoundTripAsJsonAnswers) {
  Answer a = call("load_boards", shell::Json::object());
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.body, "null");

  // A saved document comes back byte for byte, with its escapes intact.
  const std::string doc = "{\"version\":1,\"pages\":[{\"id\":\"\\\"q\\\"\\n\"}]}";
  // Unknown keys are ignored.
  a = call("save_boards", {{"data", doc}, {"extra", 1}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.body, "null");

  a = call("load_boards", {{"ignored", true}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(shell::Json::parse(a.body).get<std::string>(), doc);

  // The text must be one JSON value; trailing characters are rejected with their position.
  a = call("save_boards", {{"data", "{} a"}});
  EXPECT_EQ(error_text(a), "invalid JSON: trailing characters at line 1 column 4");
}

// A start removes the partial picture a killed export left, once the board is answered.
TEST_F(Dispatch, TheLoadAtStartRemovesAPictureCutShortByAKill) {
  // The child exits at once and is reaped, so its id names no running process, which makes the
  // leftover look like one from a killed export.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  const fs::path pictures = root_.path() / "Pictures";
  // The temporary name carries the writer's process id, which is how a leftover can be told apart
  // from a live one.
  const fs::path left = pictures / "Inkora" / (".p.png." + std::to_string(pid) + "-0.tmp");
  fs::create_directories(left.parent_path());
  testing::spit(left, "part");
  app_->folders_.pictures = pictures;
  const Answer a = call("load_boards", shell::Json::object());
  EXPECT_TRUE(a.ok);
  EXPECT_FALSE(fs::exists(left));
}

// The caller (the UI thread) only hands the work over: the file queue checks and writes, one
// command at a time, in the order they came, and a load sees every save sent before it.
TEST_F(Dispatch, FileCommandsRunOnTheQueueInTheOrderSent) {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  // Until open is set, this task occupies the serial queue, so none of the commands below can run
  // yet.
  app_->file_queue().post([&] {  // holds the queue until every command is in
    std::unique_lock l(m);
    cv.wait(l, [&] { return open; });
  });
  std::vector<std::shared_ptr<Answer>> answers;
  for (int i = 1; i <= 5; ++i)
    answers.push_back(send("save_boards", {{"data", "{\"n\":" + std::to_string(i) + "}"}}));
  answers.push_back(send("load_boards", shell::Json::object()));
  answers.push_back(send("save_boards", {{"data", "{\"n\":6}"}}));
  answers.push_back(send("save_png", {{"fileName", "p"}, {"dataBase64", "iVBORw=="}}));
  // Nothing has answered or written: the dispatcher only queued the work.
  for (const auto& a : answers) EXPECT_FALSE(a->called);
  EXPECT_FALSE(fs::exists(data_dir() / "boards.json"));
  {
    std::lock_guard l(m);
    open = true;
  }
  cv.notify_all();
  ASSERT_TRUE(app_->file_queue().drain(std::chrono::seconds(30)));
  for (const auto& a : answers) EXPECT_TRUE(a->called && a->ok) << a->body;
  // The load was sent after the fifth save and before the sixth, so it sees n 5 even though n 6
  // ends on disk.
  EXPECT_EQ(shell::Json::parse(answers[5]->body).get<std::string>(), "{\"n\":5}");
  EXPECT_EQ(slurp(data_dir() / "boards.json"), "{\"n\":6}");
  EXPECT_EQ(slurp(data_dir() / "Inkora" / "p.png"), "\x89PNG");
}

TEST_F(Dispatch, SavePngAnswersThePathAndPassesDecoderErrors) {
  Answer a = call("save_png", {{"fileName", "Test drawing.old"}, {"dataBase64", "iVBORw=="}});
  ASSERT_TRUE(a.ok) << a.body;
  const fs::path written = data_dir() / "Inkora" / "Test-drawing-old.png";
  // The answer is the full written path; the file name is sanitized and ".png" is appended.
  EXPECT_EQ(shell::Json::parse(a.body).get<std::string>(), written.string());
  EXPECT_EQ(slurp(written), "\x89PNG");

  // Decoder errors reach the page unchanged, and no file is created.
  a = call("save_png", {{"fileName", "x"}, {"dataBase64", "QUJ$"}});
  EXPECT_EQ(error_text(a), "Invalid symbol 36, offset 3.");
  EXPECT_FALSE(fs::exists(data_dir() / "Inkora" / "x.png"));
}

}  // namespace
}  // namespace inkora
