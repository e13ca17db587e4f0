// The page's life without a window: the close that saves first and asks when it cannot, the
// reload of a dead page and its spacing, and the answers held for a page that may go.
#include "inkora/shell/page_life.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "windowless_backend.hpp"

namespace inkora::shell {
namespace {

using namespace std::chrono_literals;
using Clock = PageLife::Clock;
using Calls = std::vector<std::string>;

constexpr std::string_view kStart = "inkora://localhost/index.html";
constexpr std::string_view kFull = "No space left on device";

// A window that records what the policy asks of it, with a clock and timers moved by hand.
class FakeWindow final : public testing::WindowlessBackend {
 public:
  Calls calls;
  std::function<void(std::optional<std::string>)> flush;  // the evaluation under way
  std::function<void(bool)> question;                     // the question showing

  void evaluate(std::string_view, std::function<void(std::optional<std::string>)> done) override {
    calls.push_back("evaluate");
    flush = std::move(done);
  }
  void load(const std::string& url) override { calls.push_back("load " + url); }
  void ask_to_close(const std::string& reason, std::function<void(bool)> answered) override {
    calls.push_back("ask " + reason);
    question = std::move(answered);
  }
  void present_question() override { calls.push_back("present"); }
  void dismiss_question() override { calls.push_back("dismiss"); }
  PageLife::Timer arm_timer(std::chrono::milliseconds after, std::function<void()> due) override {
    timers_[next_] = {clock_ + after, std::move(due)};
    return next_++;
  }
  void cancel_timer(PageLife::Timer timer) override {
    ASSERT_EQ(timers_.erase(timer), 1u) << "a timer cancelled that was not armed";
  }
  Clock::time_point now() const override { return clock_; }
  void close_window() override { calls.push_back("close"); }
  void drop_page_state() override { calls.push_back("drop"); }
  void end_web_process() override { calls.push_back("end"); }

  // Moves the clock on, firing each timer as its time passes, earliest first.
  void advance(std::chrono::milliseconds by) {
    const Clock::time_point until = clock_ + by;
    for (;;) {
      auto due = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
        return a.second.at < b.second.at;
      });
      if (due == timers_.end() || due->second.at > until) break;
      clock_ = std::max(clock_, due->second.at);
      auto fire = std::move(due->second.due);
      timers_.erase(due);
      fire();
    }
    clock_ = until;
  }
  std::size_t armed() const { return timers_.size(); }
  // The calls since the last look.
  Calls take() { return std::exchange(calls, {}); }

 private:
  struct Armed {
    Clock::time_point at;
    std::function<void()> due;
  };
  std::map<PageLife::Timer, Armed> timers_;
  PageLife::Timer next_ = 1;
  Clock::time_point clock_ = Clock::time_point{} + 1h;
};

class PageLifeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    life.start(std::string(kStart));
    EXPECT_EQ(window.take(), Calls{"load " + std::string(kStart)});
    life.page_committed();
    window.take();
  }
  FakeWindow window;
  PageLife life{window};
};

// A window of its own with its page started and the first load taken, for one case of a table.
struct StartedPage {
  FakeWindow window;
  PageLife life{window};
  StartedPage() {
    life.start(std::string(kStart));
    life.page_committed();
    window.take();
  }
};

std::string reload() { return "load " + reopened_url(kStart); }

TEST(ReopenedUrl, MarksTheStartAddressWhetherOrNotItHasAQuery) {
  EXPECT_EQ(reopened_url("inkora://localhost/"), "inkora://localhost/?reopened");
  EXPECT_EQ(reopened_url("inkora://localhost/?board=2"), "inkora://localhost/?board=2&reopened");
}

// What the page's flush answers, asked or not: only a reason, with somebody to ask, raises the
// question; every other end closes the window.
TEST_F(PageLifeTest, AFlushThatAnswersClosesAndOnlyAReasonWithSomebodyToAskAsks) {
  struct Case {
    const char* name;
    bool asked;
    std::optional<std::string> answer;
    Calls then;
  };
  const std::vector<Case> cases{
      {"saved", true, std::nullopt, {"close"}},
      {"saved, empty reason", true, "", {"close"}},
      {"not saved", true, std::string(kFull), {"ask " + std::string(kFull)}},
      {"not saved, a stop signal", false, std::string(kFull), {"close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartedPage page;
    auto& [w, l] = page;
    c.asked ? l.close_asked() : l.close_unasked();
    EXPECT_EQ(w.take(), Calls{"evaluate"});
    EXPECT_EQ(w.armed(), 1u) << "the flush's time limit";
    w.flush(c.answer);
    EXPECT_EQ(w.take(), c.then);
    EXPECT_EQ(w.armed(), 0u) << "no limit once the flush has answered";
    EXPECT_EQ(l.closed(), c.then == Calls{"close"});
  }
}

TEST_F(PageLifeTest, KeepOpenLetsTheRetriesGoOnAndTheNextCloseSavesAgain) {
  life.close_asked();
  window.flush(std::string(kFull));
  window.take();
  window.advance(kCloseFlushLimit * 2);
  EXPECT_TRUE(window.take().empty()) << "an open question is no time limit";

  life.close_asked();  // the close button again
  EXPECT_EQ(window.take(), Calls{"present"});
  window.question(false);  // Keep open
  EXPECT_FALSE(life.closing());
  EXPECT_FALSE(life.closed());
  EXPECT_TRUE(window.take().empty());

  life.close_asked();
  EXPECT_EQ(window.take(), Calls{"evaluate"});
  window.flush(std::string(kFull));
  EXPECT_EQ(window.take(), Calls{"ask " + std::string(kFull)});
  window.question(true);  // Close anyway
  EXPECT_EQ(window.take(), Calls{"close"});
  EXPECT_TRUE(life.closed());
}

TEST_F(PageLifeTest, TheQuestionGoesOnceASaveHasWrittenTheNotes) {
  life.notes_saved();  // no question: nothing to do
  EXPECT_TRUE(window.take().empty());
  life.close_asked();
  window.flush(std::string(kFull));
  EXPECT_EQ(window.take(), (Calls{"evaluate", "ask " + std::string(kFull)}));
  // A retry wrote an older document: the latest is still not on disk, and the question stays.
  life.notes_saved();
  EXPECT_EQ(window.take(), Calls{"evaluate"});
  window.flush(std::string(kFull));
  EXPECT_TRUE(window.take().empty());
  EXPECT_FALSE(life.closed());
  // The retry that wrote the latest: the question goes, and the window closes as asked.
  life.notes_saved();
  EXPECT_EQ(window.take(), Calls{"evaluate"});
  window.flush(std::nullopt);
  EXPECT_EQ(window.take(), (Calls{"dismiss", "close"}));
  EXPECT_TRUE(life.closed());
}

TEST_F(PageLifeTest, AStopSignalDuringTheQuestionOrTheFlushClosesWithoutAsking) {
  life.close_asked();
  window.flush(std::string(kFull));
  window.take();
  life.close_unasked();
  EXPECT_EQ(window.take(), (Calls{"dismiss", "close"}));
  window.question(false);  // a late answer of the question taken away
  EXPECT_TRUE(window.take().empty());

  FakeWindow w;
  PageLife l(w);
  l.close_asked();
  l.close_unasked();  // while the asked close's flush runs
  EXPECT_EQ(w.take(), Calls{"evaluate"}) << "one flush for both";
  w.flush(std::string(kFull));
  EXPECT_EQ(w.take(), Calls{"close"});
}

TEST_F(PageLifeTest, AFlushThatNeverAnswersClosesAtItsLimitAndItsLateAnswerDoesNothing) {
  life.close_asked();
  window.take();
  window.advance(kCloseFlushLimit - 1ms);
  EXPECT_FALSE(life.closed());
  window.advance(1ms);
  EXPECT_EQ(window.take(), Calls{"close"});
  window.flush(std::string(kFull));
  life.close_asked();
  EXPECT_TRUE(window.take().empty()) << "no question and no second close for a window gone";
}

TEST_F(PageLifeTest, TheHostsOwnCheckRunsAsACloseBeginsBeforeThePageIsAsked) {
  Calls seen;
  life.before_close = [&] { seen = window.take(); };
  life.close_asked();
  EXPECT_TRUE(seen.empty()) << "the check comes before the page is asked for its save";
  EXPECT_EQ(window.take(), (Calls{"evaluate"}));
  window.flush(std::nullopt);
  EXPECT_EQ(window.take(), (Calls{"close"}));

  int checks = 0;
  life.before_close = [&] { ++checks; };
  life.close_asked();
  EXPECT_EQ(checks, 0) << "a closed window is not checked again";
}

TEST_F(PageLifeTest, ADeadPageIsLoadedAgainAtOnceThenNoSoonerThanTheSpacing) {
  const std::uint64_t first = life.page();
  life.web_process_gone();
  EXPECT_EQ(life.page(), first + 1) << "answers for the dead page are refused";
  EXPECT_TRUE(life.page_dead());
  window.advance(0ms);
  EXPECT_EQ(window.take(), (Calls{"drop", reload()}));
  EXPECT_FALSE(life.page_dead());

  // The new page dies soon after its reload, and again while its replacement waits.
  window.advance(1000ms);
  life.web_process_gone();
  window.advance(kReloadSpacing - 1000ms - 1ms);
  life.web_process_gone();
  EXPECT_EQ(window.take(), (Calls{"drop", "drop"})) << "no reload within the spacing";
  window.advance(1ms);
  EXPECT_EQ(window.take(), Calls{reload()}) << "one reload for both deaths";

  // One that lived longer than the spacing is replaced at once.
  window.advance(kReloadSpacing);
  life.web_process_gone();
  window.advance(0ms);
  EXPECT_EQ(window.take(), (Calls{"drop", reload()}));
}

// A load whose page never commits (its web process stuck starting): the process is ended, and
// should the view report nothing, the page is loaded again all the same; a commit in time stops
// the watch.
TEST(PageLifeCommit, ALoadThatNeverCommitsEndsItsWebProcessAndLoadsAgain) {
  FakeWindow window;
  PageLife life{window};
  life.start(std::string(kStart));
  window.take();
  window.advance(kCommitLimit - 1ms);
  EXPECT_TRUE(window.take().empty());
  window.advance(1ms);
  EXPECT_EQ(window.take(), Calls{"end"});

  // The view reports the ended process gone: one reload, watched in its turn.
  life.web_process_gone();
  window.advance(0ms);
  EXPECT_EQ(window.take(), (Calls{"drop", reload()}));

  // This time the view reports nothing.
  window.advance(kCommitLimit);
  EXPECT_EQ(window.take(), Calls{"end"});
  window.advance(kCommitLimit);
  window.advance(kReloadSpacing);
  EXPECT_EQ(window.take(), (Calls{"drop", reload()}));

  // A page that commits in time is left alone.
  life.page_committed();
  window.take();
  window.advance(3 * kCommitLimit);
  EXPECT_TRUE(window.take().empty());

  // A close stops the watch of a load under way.
  life.web_process_gone();
  window.advance(kReloadSpacing);
  window.take();
  life.close_unasked();
  window.flush(std::nullopt);
  window.advance(3 * kCommitLimit);
  EXPECT_EQ(window.take(), (Calls{"evaluate", "close"}));
}

// A host started again in place after a web process died as it started: the page loads as one
// reopened after a fault once what is left of the spacing is over, and a close meanwhile waits for
// no page.
TEST(PageLifeReopened, LoadsAfterTheRestOfTheSpacingAndACloseMeanwhileWaitsForNothing) {
  {
    FakeWindow window;
    PageLife life{window};
    life.start_reopened(std::string(kStart), 3000ms);
    window.advance(3000ms - 1ms);
    EXPECT_TRUE(window.take().empty());
    window.advance(1ms);
    EXPECT_EQ(window.take(), Calls{reload()});
    EXPECT_FALSE(life.page_dead());
  }
  {
    FakeWindow window;
    PageLife life{window};
    life.start_reopened(std::string(kStart), 3000ms);
    life.close_unasked();
    EXPECT_EQ(window.take(), Calls{"close"});
    EXPECT_EQ(window.armed(), 0u);
  }
}

TEST_F(PageLifeTest, ADeadPageIsNotWaitedForByAClose) {
  struct Case {
    const char* name;
    std::function<void(PageLife&, FakeWindow&)> before;  // what is under way when it dies
    Calls closing;
  };
  const std::vector<Case> cases{
      {"dies, then the close", [](PageLife&, FakeWindow&) {}, {"drop", "close"}},
      {"dies during the flush",
       [](PageLife& l, FakeWindow&) { l.close_asked(); },
       {"evaluate", "drop", "close"}},
      {"dies during the question",
       [](PageLife& l, FakeWindow& w) {
         l.close_asked();
         w.flush(std::string(kFull));
       },
       {"evaluate", "ask " + std::string(kFull), "drop", "dismiss", "close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartedPage page;
    auto& [w, l] = page;
    c.before(l, w);
    l.web_process_gone();
    l.close_asked();
    EXPECT_EQ(w.take(), c.closing);
    EXPECT_EQ(w.armed(), 0u);
    w.advance(kReloadSpacing * 2);
    EXPECT_TRUE(w.take().empty()) << "no reload into a closed window";
  }
}

TEST_F(PageLifeTest, HeldAnswersAreHandedOverOnceAndGoWithTheirPage) {
  const std::string token = life.hold_answer({"[1]", false});
  const auto answer = life.take_answer(token);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "[1]");
  EXPECT_FALSE(life.take_answer(token));

  struct Case {
    const char* name;
    std::function<void(PageLife&)> gone;
  };
  const std::vector<Case> cases{
      {"a new page", [](PageLife& l) { l.page_committed(); }},
      {"a dead web process", [](PageLife& l) { l.web_process_gone(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t page = life.page();
    const std::string held = life.hold_answer({"big", true});
    c.gone(life);
    EXPECT_NE(life.page(), page);
    EXPECT_EQ(life.held_answers(), 0u);
    EXPECT_FALSE(life.take_answer(held));
    window.advance(kReloadSpacing);
  }
}

TEST_F(PageLifeTest, HeldAnswersNobodyFetchesGoWhenTheirTimeIsUp) {
  const std::string early = life.hold_answer({"early", true});
  window.advance(10s);
  const std::string late = life.hold_answer({"late", true});
  EXPECT_EQ(window.armed(), 1u) << "one timer for all that is held";
  window.advance(kHeldAnswerLimit - 10s);
  EXPECT_EQ(life.held_answers(), 1u) << "the first went without a fetch, the second waits";
  EXPECT_FALSE(life.take_answer(early));
  window.advance(10s);
  EXPECT_EQ(life.held_answers(), 0u);
  EXPECT_EQ(window.armed(), 0u) << "nothing held, nothing armed";
  EXPECT_FALSE(life.take_answer(late));
}

}  // namespace
// What goes back to the page: a small answer inline behind its mark, a large one by a token the
// page fetches (on the message path only), and nothing at all for a page that is gone.
TEST_F(PageLifeTest, AnswersAreMarkedHeldWhenLargeAndRefusedForAGonePage) {
  const std::string large(kStreamedAnswerBytes + 1, 'x');
  const std::string large_json = "\"" + large + "\"";
  struct Case {
    const char* name;
    bool may_stream;
    std::function<void(const Responder&)> answer;
    char mark;
    std::string inline_body;  // the text after the mark, or empty when held
    std::string held;         // what a held answer's token fetches
  };
  const std::vector<Case> cases = {
      {"small JSON", true, [](const Responder& r) { r.resolve("[1]"); }, 'r', "[1]", ""},
      {"an error", true, [](const Responder& r) { r.reject("no room"); }, 'e', "\"no room\"", ""},
      {"small text", true, [](const Responder& r) { r.resolve_text("ab"); }, 'r', "\"ab\"", ""},
      {"large text", true, [&](const Responder& r) { r.resolve_text(large); }, 's', "", large},
      {"large JSON string", true, [&](const Responder& r) { r.resolve(large_json); }, 's', "",
       large},
      {"large JSON", true, [&](const Responder& r) { r.resolve("[" + large_json + "]"); }, 'b', "",
       "[" + large_json + "]"},
      {"large text, posted", false, [&](const Responder& r) { r.resolve_text(large); }, 'r',
       large_json, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sent;
    c.answer(marking_responder(
        [&](char mark, std::string body) { sent = life.reply_text(life.page(), mark, body); },
        c.may_stream));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], c.mark);
    if (c.held.empty()) {
      EXPECT_EQ(sent.substr(1), c.inline_body);
      continue;
    }
    const auto answer = life.take_answer(sent.substr(1));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, c.held);
    EXPECT_EQ(answer->text, c.mark == 's');
  }

  const std::uint64_t asked_by = life.page();
  life.page_committed();
  EXPECT_EQ(life.reply_text(asked_by, 's', large), "e\"the page that asked is gone\"");
  EXPECT_EQ(life.held_answers(), 0u) << "nothing is kept for a page that is gone";
}

}  // namespace inkora::shell
