// The life of the window's page as the host sees it: which page is showing, the answers held for
// it, its replacement when its web process dies, and the close that lets it save first.
// Platform-neutral; the window, the web view and the event loop's timers are the backend's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "inkora/shell/core.hpp"

namespace inkora::shell {

// The page gets as long to hand over and write its latest document before its window goes as
// the host gets for the saves it already accepted: a large board's last save takes seconds, and
// ending sooner loses the session's strokes. Only a page that never answers waits this long.
inline constexpr std::chrono::milliseconds kCloseFlushLimit = kExitDrainLimit;

// A web process that dies (a crash, an out-of-memory kill) leaves a window that would take
// strokes and write none: the page is loaded again, marked so that it tells the teacher. One that
// dies again sooner than this after its reload waits this long, so a board that kills every web
// process it opens does not keep the machine busy starting new ones.
inline constexpr std::chrono::milliseconds kReloadSpacing{5000};
// A load not committed by then is taken as a web process stuck starting (its start is under a
// second here, a few seconds on a loaded two-core machine).
inline constexpr std::chrono::milliseconds kCommitLimit{10000};

// A bigger answer (a loaded board) reaches the page as a response of the app scheme, which
// WebKit reads in pieces, instead of as one script value that it copies three or four times.
inline constexpr std::size_t kStreamedAnswerBytes = 1 << 20;

// A responder whose answer comes to `reply` as the bridge's mark and its body: 'r' or 'e' and the
// JSON of success or error, or, where `may_stream` and the answer is over kStreamedAnswerBytes,
// 's' (a text as it is) or 'b' (JSON) to be held for the page to fetch (PageLife::reply_text).
Responder marking_responder(std::function<void(char mark, std::string body)> reply,
                            bool may_stream);

// The start address marked as a page loaded again after its web process died.
std::string reopened_url(std::string_view start_url);

// UI thread only, as are all the backend's calls into it.
class PageLife {
 public:
  using Clock = HeldAnswers::Clock;
  using Timer = Backend::Timer;
  static_assert(std::is_same_v<Clock, Backend::Clock>);

  explicit PageLife(Backend& backend) : backend_(backend) {}
  PageLife(const PageLife&) = delete;
  PageLife& operator=(const PageLife&) = delete;

  // Loads the app's page; a page loaded again after a fault starts from the same address.
  void start(std::string url);
  // In a host started again after its web process died as it started: the page loads as one loaded
  // again after a fault, once `wait` is over (what is left of the spacing between reloads).
  void start_reopened(std::string url, std::chrono::milliseconds wait);

  // Counts the pages the view has shown; an answer for an earlier one is not given.
  std::uint64_t page() const { return page_; }
  // A new page is committed: nothing of the one before can fetch or finish a message.
  void page_committed() {
    cancel(commit_timer_);
    page_gone();
  }
  // The web process ended: the page is loaded again, spaced by kReloadSpacing, unless closing.
  void web_process_gone();
  bool page_dead() const { return page_dead_; }

  // Keeps a large answer until the bridge fetches it, at most kHeldAnswerLimit; gives its token.
  std::string hold_answer(HeldAnswers::Answer answer);
  std::optional<HeldAnswers::Answer> take_answer(std::string_view token);
  std::size_t held_answers() const { return answers_.count(); }
  // The text a reply carries to the page `asked_by` (a mark and its body, as marking_responder
  // gives them): a held answer's token after 's' or 'b'; nothing kept once that page is gone.
  std::string reply_text(std::uint64_t asked_by, char mark, std::string body);

  // The teacher closes the window: the page saves first, and when it cannot, the teacher is asked.
  // With the question open, it is shown again.
  void close_asked();
  // A close with nobody to ask (a stop signal, the page or the driver closing the view): after the
  // page's save, or at once while the question is open.
  void close_unasked();
  bool closing() const { return closing_; }
  // A save has written the notes: an open close question asks the page again, and goes (the
  // window closing, as the teacher asked) once the latest document is on disk.
  void notes_saved();
  // The window is gone or going: nothing more is done for it.
  bool closed() const { return closed_; }

  // Optional: runs as a close begins, before the page is asked for its save, so what it asks of
  // the page (a board file written again) is in that save's wait.
  std::function<void()> before_close;

 private:
  void page_gone();
  void arm_answers_timer();
  void reload_due();
  void load_watched(const std::string& url);
  void commit_overdue();
  void begin_close(bool ask);
  void flushed(std::optional<std::string> failed);
  void ask_before_closing(const std::string& reason);
  void answered(bool close);
  void finish_close();
  void cancel(Timer& timer);

  Backend& backend_;
  std::string start_url_;
  std::uint64_t page_ = 0;
  HeldAnswers answers_;
  Timer answers_timer_ = 0;
  // From the web process's end until the page is loaded again: nothing in it to wait for.
  bool page_dead_ = false;
  Timer reload_timer_ = 0;
  std::optional<Clock::time_point> last_reload_;
  bool closing_ = false;
  bool closed_ = false;
  bool ask_ = false;  // the close under way asks before losing notes
  bool question_open_ = false;
  bool rechecking_ = false;  // notes_saved's look at the page under way
  Timer flush_timer_ = 0;
  // From a load until its page commits; it fired once already when `commit_late_`.
  Timer commit_timer_ = 0;
  bool commit_late_ = false;
};

}  // namespace inkora::shell
