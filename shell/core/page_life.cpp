// The window's page over its life: the page counter, held answers, the reload after a dead web
// process, and the close that lets the page save first and asks when it cannot.
#include "inkora/shell/page_life.hpp"

#include <algorithm>
#include <utility>

#include "inkora/contract.hpp"
#include "inkora/shell/json_text.hpp"

namespace inkora::shell {
namespace {

constexpr std::string_view kReopenedQuery = "reopened";

// Asks the page to write its latest document unless it is on disk (the bridge's script does it);
// resolves with why it is still not on disk, or null.
constexpr std::string_view kFlushScript = contract::kCloseFlushCall;

}  // namespace

std::string reopened_url(std::string_view start_url) {
  std::string url(start_url);
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += kReopenedQuery;
  return url;
}

void PageLife::start(std::string url) {
  start_url_ = std::move(url);
  load_watched(start_url_);
}

void PageLife::load_watched(const std::string& url) {
  cancel(commit_timer_);
  commit_late_ = false;
  commit_timer_ = backend_.arm_timer(kCommitLimit, [this] {
    commit_timer_ = 0;
    commit_overdue();
  });
  backend_.load(url);
}

void PageLife::commit_overdue() {
  if (closing_ || closed_) return;
  if (!commit_late_) {
    // The view reports the process it ends as gone, and that loads the page again; should it
    // report nothing (no process to end), the next overdue look loads it all the same.
    commit_late_ = true;
    commit_timer_ = backend_.arm_timer(kCommitLimit, [this] {
      commit_timer_ = 0;
      commit_overdue();
    });
    return backend_.end_web_process();
  }
  web_process_gone();
}

void PageLife::start_reopened(std::string url, std::chrono::milliseconds wait) {
  start_url_ = std::move(url);
  page_dead_ = true;  // no page until then: a close meanwhile has nothing to wait for
  reload_timer_ = backend_.arm_timer(wait, [this] {
    reload_timer_ = 0;
    reload_due();
  });
}

void PageLife::page_gone() {
  ++page_;
  answers_.clear();
  cancel(answers_timer_);
  backend_.drop_page_state();
}

void PageLife::web_process_gone() {
  cancel(commit_timer_);
  page_gone();
  page_dead_ = true;
  // A closing window has nothing more to wait for: what the host took is written as it ends.
  if (closing_ || closed_) return finish_close();
  if (reload_timer_ != 0) return;
  const auto since = last_reload_ ? backend_.now() - *last_reload_ : kReloadSpacing;
  const auto wait = since < kReloadSpacing
                        ? std::chrono::ceil<std::chrono::milliseconds>(kReloadSpacing - since)
                        : std::chrono::milliseconds(0);
  reload_timer_ = backend_.arm_timer(wait, [this] {
    reload_timer_ = 0;
    reload_due();
  });
}

void PageLife::reload_due() {
  if (closing_ || closed_) return;
  last_reload_ = backend_.now();
  page_dead_ = false;
  // A fresh load, not a reload (which the window refuses): a new web process opens the board
  // from its file.
  load_watched(reopened_url(start_url_));
}

std::string PageLife::hold_answer(HeldAnswers::Answer answer) {
  std::string token = answers_.keep(std::move(answer), backend_.now());
  arm_answers_timer();
  return token;
}

std::string PageLife::reply_text(std::uint64_t asked_by, char mark, std::string body) {
  if (asked_by != page_) {
    std::string().swap(body);  // what the page asked for is not kept for anybody
    return "e\"the page that asked is gone\"";
  }
  if (mark == 's' || mark == 'b') {
    std::string marked(1, mark);
    marked.append(hold_answer({std::move(body), mark == 's'}));
    return marked;
  }
  body.insert(body.begin(), mark);
  return body;
}

Responder marking_responder(std::function<void(char mark, std::string body)> reply,
                            bool may_stream) {
  auto sink = std::make_shared<std::function<void(char, std::string)>>(std::move(reply));
  return Responder(
      [sink, may_stream](bool ok, std::string json_body) {
        char mark = ok ? 'r' : 'e';
        // A large JSON string is unquoted where the command answered, off the UI thread.
        if (ok && may_stream && json_body.size() > kStreamedAnswerBytes) {
          mark = unquote_json_string(json_body) ? 's' : 'b';
        }
        (*sink)(mark, std::move(json_body));
      },
      [sink, may_stream](std::string text) {
        // A text answer (a loaded board): a large one goes to the page just as it is.
        if (may_stream && text.size() > kStreamedAnswerBytes) return (*sink)('s', std::move(text));
        (*sink)('r', Json(std::move(text)).dump(-1, ' ', false, Json::error_handler_t::replace));
      });
}

std::optional<HeldAnswers::Answer> PageLife::take_answer(std::string_view token) {
  return answers_.take(token, backend_.now());
}

void PageLife::arm_answers_timer() {
  if (answers_timer_ != 0) return;
  const auto due = answers_.next_expiry();
  if (!due) return;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - backend_.now());
  answers_timer_ = backend_.arm_timer(std::max(wait, std::chrono::milliseconds(0)), [this] {
    answers_timer_ = 0;
    answers_.drop_expired(backend_.now());
    arm_answers_timer();
  });
}

void PageLife::close_asked() {
  if (question_open_) return backend_.present_question();
  begin_close(true);
}

void PageLife::close_unasked() {
  ask_ = false;
  if (question_open_) return finish_close();
  begin_close(false);
}

void PageLife::begin_close(bool ask) {
  if (closing_ || closed_) return;
  closing_ = true;
  ask_ = ask;
  if (before_close) before_close();
  // With no page alive there is nothing to hand over: the saves the host took are written as
  // the process ends.
  if (page_dead_) return finish_close();
  flush_timer_ = backend_.arm_timer(kCloseFlushLimit, [this] {
    flush_timer_ = 0;
    finish_close();
  });
  backend_.evaluate(kFlushScript,
                    [this](std::optional<std::string> failed) { flushed(std::move(failed)); });
}

void PageLife::flushed(std::optional<std::string> failed) {
  if (closed_) return;
  // A failed evaluation still closes: the page may be past answering.
  const std::string reason = failed.value_or("");
  if (!reason.empty() && ask_ && !page_dead_) return ask_before_closing(reason);
  finish_close();
}

void PageLife::notes_saved() {
  if (!question_open_ || rechecking_) return;
  rechecking_ = true;
  backend_.evaluate(kFlushScript, [this](std::optional<std::string> failed) {
    rechecking_ = false;
    // A page past answering has nothing left to save either.
    if (question_open_ && !closed_ && failed.value_or("").empty()) finish_close();
  });
}

void PageLife::ask_before_closing(const std::string& reason) {
  cancel(flush_timer_);
  question_open_ = true;
  backend_.ask_to_close(reason, [this](bool close) { answered(close); });
}

void PageLife::answered(bool close) {
  if (!question_open_) return;
  question_open_ = false;
  if (close) return finish_close();
  // Kept open (or the question itself closed): the page's retries go on.
  closing_ = false;
  ask_ = false;
}

void PageLife::finish_close() {
  if (closed_) return;
  closed_ = true;
  cancel(flush_timer_);
  cancel(reload_timer_);
  cancel(answers_timer_);
  cancel(commit_timer_);
  if (std::exchange(question_open_, false)) backend_.dismiss_question();
  backend_.close_window();
}

void PageLife::cancel(Timer& timer) {
  if (timer != 0) backend_.cancel_timer(std::exchange(timer, 0));
}

}  // namespace inkora::shell
