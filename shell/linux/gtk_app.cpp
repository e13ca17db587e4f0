// The GTK 3 + WebKitGTK backend: one window, one web view, the app scheme and the bridge.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "close_question.hpp"
#include "inkora/shell/core.hpp"
#include "lost_display.hpp"
#include "render_pace.hpp"
#include "single_instance.hpp"

namespace inkora::shell {
namespace {

// The page gets as long to hand over and write its latest document before its window goes as
// the host gets for the saves it already accepted: a large board's last save takes seconds, and
// ending sooner loses the session's strokes. Only a page that never answers waits this long.
constexpr guint kCloseFlushTimeoutMs = static_cast<guint>(kExitDrainLimit.count());

// A fullscreen request answers when the window manager confirms it; without one it never does,
// so the answer goes after this long whatever the state.
constexpr guint kFullscreenSettleMs = 1500;

// Asks the page to write its latest document unless it is on disk; resolves once that save is
// done and the bridge has posted every invoke made so far (a long one goes in pieces over several
// turns), with the reason the latest document is still not on disk, or null. The first call sets
// the bridge posting without pauses: frames no longer matter in a closing window.
constexpr const char* kFlushScript =
    "window.__INKORA__?.handedOver?.();"
    "let failed = null;"
    "try { failed = (await window.__inkoraFlush?.()) ?? null; }"
    "finally { await window.__INKORA__?.handedOver?.(); }"
    "return typeof failed === 'string' ? failed : null;";

// A web process that dies (a crash, an out-of-memory kill) leaves a window that would take
// strokes and write none: the page is loaded again, marked so that it tells the teacher. One that
// dies again sooner than this after its reload waits this long, so a board that kills every web
// process it opens does not keep the machine busy starting new ones.
constexpr guint kReloadSpacingMs = 5000;
constexpr std::string_view kReopenedQuery = "reopened";

// A bigger answer (a loaded board) reaches the page as a response of the app scheme, which
// WebKit reads in pieces, instead of as one script value that it copies three or four times.
constexpr std::size_t kStreamedAnswerBytes = 1 << 20;

class GtkApp final : public App, public Backend {
 public:
  explicit GtkApp(std::shared_ptr<ShellCore> core) : core_(std::move(core)) {}

  Result<void> create_window();
  [[noreturn]] void run(std::function<void()> on_event) override;
  void run_on_main(std::function<void()> fn) override;
  [[noreturn]] void exit(int code) override;
  Folders folders() const override { return platform_folders(); }
  Result<bool> is_fullscreen(std::string_view label) override;
  Result<void> set_fullscreen(std::string_view label, bool value,
                              std::function<void()> settled) override;
  Result<void> open_url(std::string_view url) override { return platform_open_url(url); }
  void renew_instance_claim() override { reclaim_instance(); }
  // Names the web view's GL renderer beside the rest of the start-up, for the acceleration choice.
  void start_renderer_probe() { pace_probe_.start(gdk_display_get_default()); }
  // A second start of the app brings this window to the front.
  void present() {
    if (window_ != nullptr) gtk_window_present(GTK_WINDOW(window_));
  }

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult* hit, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_flushed(GObject* source, GAsyncResult* result, gpointer self);
  static gboolean on_flush_timeout(gpointer self);
  static gboolean on_terminate(gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_fullscreen_timeout(gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_reload_due(gpointer self);
  static gboolean on_held_answers_due(gpointer self);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);

  void serve(WebKitURISchemeRequest* request);
  // A part of a long message posted to the app scheme: read off the UI thread, answered when
  // the host has taken it (the last part: when its command has answered).
  void take_post(WebKitURISchemeRequest* request);
  // Keeps a large answer until the bridge fetches it; gives the token that names it.
  std::string keep_streamed_answer(HeldAnswers::Answer answer);
  // The page that asked for what is held is gone: its answers and half-sent message go with it.
  void page_gone();
  void arm_held_answers_timer();
  // `ask`: a close the teacher made, which asks first when the notes cannot be written.
  void begin_close(bool ask);
  // A close with nobody to ask: after the page's save, or at once when a question is open.
  void close_unasked();
  void finish_close();
  void ask_before_closing(const std::string& reason);
  void apply_icon();
  std::string start_url() const;
  void settle_fullscreen(bool all);

  struct FullscreenWait {
    bool value;
    std::function<void()> settled;
  };

  std::shared_ptr<ShellCore> core_;
  WindowConfig window_config_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool closing_ = false;
  bool destroyed_ = false;
  bool ask_ = false;  // the close under way asks before losing notes
  guint flush_timer_ = 0;
  GtkWidget* unsaved_dialog_ = nullptr;
  // From the web process's end until the page is loaded again: nothing in it to wait for.
  bool page_dead_ = false;
  guint reload_timer_ = 0;
  gint64 last_reload_us_ = 0;
  std::vector<FullscreenWait> fullscreen_waits_;
  guint fullscreen_timer_ = 0;
  HeldAnswers streamed_answers_;  // main thread only
  guint held_answers_timer_ = 0;
  // Counts the pages the view has shown; an answer for an earlier one is not kept.
  std::uint64_t page_ = 0;
  PaceProbe pace_probe_;
};

void respond(WebKitURISchemeRequest* request, guint status, const char* reason,
             const std::string& type, GBytes* bytes, const std::string* csp) {
  const gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Once headers are set WebKit reads the type from them alone, so it goes in both places.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  if (csp != nullptr) soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

GBytes* bytes_of(const std::string& text) { return g_bytes_new(text.data(), text.size()); }

// The bytes of `text` without a copy: the stream frees the string once WebKit has read it.
GBytes* bytes_taking(std::string text) {
  auto* held = new std::string(std::move(text));
  return g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, held);
}

// Reads a request's body into `into` on the calling thread (the intake's worker): GIO reads a
// body that is no pollable stream on a thread anyway.
Result<void> read_body(GInputStream* stream, std::string& into, std::size_t limit) {
  constexpr std::size_t kReadBytes = std::size_t{1} << 20;
  for (;;) {
    if (into.size() + kReadBytes > into.capacity()) into.reserve(into.capacity() * 2 + kReadBytes);
    const std::size_t at = into.size();
    into.resize(at + kReadBytes);
    GError* error = nullptr;
    const gssize got = g_input_stream_read(stream, into.data() + at, kReadBytes, nullptr, &error);
    into.resize(at + static_cast<std::size_t>(std::max<gssize>(got, 0)));
    if (got < 0) {
      std::string why = error != nullptr ? error->message : "cannot read the request's body";
      if (error != nullptr) g_error_free(error);
      return err(why);
    }
    if (got == 0) return {};
    if (into.size() > limit) return err("invoke refused: message too large");
  }
}

void GtkApp::take_post(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* sent = headers != nullptr
                         ? soup_message_headers_get_one(headers, std::string(kPostHeader).c_str())
                         : nullptr;
  const char* from = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  char* header = sent != nullptr ? g_uri_unescape_string(sent, nullptr) : nullptr;
  const std::string head = header != nullptr ? header : "";
  g_free(header);

  // The same page as the bridge's: the window's own view showing the app's origin. A request that
  // names an origin must name that one.
  const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  InvokeOrigin origin;
  origin.window_label = window_config_.label;
  origin.webview_label = window_config_.label;
  origin.url = uri != nullptr ? uri : "";
  origin.local = webkit_uri_scheme_request_get_web_view(request) == view_ &&
                 is_app_url(origin.url) &&
                 (from == nullptr || std::string_view(from) == kAppOrigin);

  g_object_ref(request);
  const std::uint64_t page = page_;
  auto finish = [this, request, page](char mark, std::string body) {
    run_on_main([this, request, page, mark, body = std::move(body)]() mutable {
      if (page != page_) body = "\"the page that asked is gone\"", mark = 'e';
      body.insert(body.begin(), mark);
      respond(request, 200, "OK", "text/plain; charset=utf-8", bytes_taking(std::move(body)),
              nullptr);
      g_object_unref(request);
    });
  };
  Responder responder(
      [finish](bool ok, std::string json_body) { finish(ok ? 'r' : 'e', std::move(json_body)); },
      [finish](std::string text) {
        finish('r', Json(std::move(text)).dump(-1, ' ', false, Json::error_handler_t::replace));
      });
  // WebKit's object goes back on the UI thread, whichever thread lets go of it last.
  std::shared_ptr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request),
                                       [this](GInputStream* s) {
                                         if (s != nullptr) run_on_main([s] { g_object_unref(s); });
                                       });
  BodyReader read = [stream](std::string& into, std::size_t limit) -> Result<void> {
    if (stream == nullptr) return {};  // an empty body
    return read_body(stream.get(), into, limit);
  };
  receive_post(*core_, head, std::move(read), std::move(origin), std::move(responder));
}

void GtkApp::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const bool own = uri != nullptr && path != nullptr && is_app_url(uri);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (own && std::string_view(path) == kPostPath && method != nullptr &&
      std::string_view(method) == "POST") {
    return take_post(request);
  }
  if (own && std::string_view(path).starts_with(kStreamedAnswerPath)) {
    // Each streamed answer is fetched once, by the bridge that was told its token.
    auto answer =
        streamed_answers_.take(path + kStreamedAnswerPath.size(), HeldAnswers::Clock::now());
    if (answer) {
      const char* type = answer->text ? "text/plain; charset=utf-8" : "application/json";
      respond(request, 200, "OK", type, bytes_taking(std::move(answer->body)), nullptr);
      return;
    }
  }
  std::optional<std::string> body;
  if (own && core_->context.assets) body = core_->context.assets->get(path);
  if (!body) {
    respond(request, 404, "Not Found", "text/plain; charset=utf-8", bytes_of(""), nullptr);
    return;
  }
  const std::string type = content_type_for(path);
  if (is_html_path(path)) {
    const std::string csp =
        page_csp(core_->context.config.csp, core_->context.assets->csp_hashes(path));
    respond(request, 200, "OK", type, bytes_of(*body), &csp);
  } else {
    respond(request, 200, "OK", type, bytes_of(*body), nullptr);
  }
}

std::string GtkApp::keep_streamed_answer(HeldAnswers::Answer answer) {
  std::string token = streamed_answers_.keep(std::move(answer), HeldAnswers::Clock::now());
  arm_held_answers_timer();
  return token;
}

void GtkApp::arm_held_answers_timer() {
  if (held_answers_timer_ != 0) return;
  const auto due = streamed_answers_.next_expiry();
  if (!due) return;
  const auto wait =
      std::chrono::ceil<std::chrono::milliseconds>(due.value() - HeldAnswers::Clock::now());
  held_answers_timer_ = g_timeout_add(static_cast<guint>(std::max<std::int64_t>(wait.count(), 0)),
                                      on_held_answers_due, this);
}

gboolean GtkApp::on_held_answers_due(gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  self->held_answers_timer_ = 0;
  self->streamed_answers_.drop_expired(HeldAnswers::Clock::now());
  self->arm_held_answers_timer();
  return G_SOURCE_REMOVE;
}

void GtkApp::page_gone() {
  ++page_;
  streamed_answers_.clear();
  drop_pieces(*core_);
}

void GtkApp::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // Once a new page is committed, nothing of the one before can fetch or finish a message.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkApp*>(self)->page_gone();
}

void GtkApp::on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                 gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  self->page_gone();
  self->page_dead_ = true;
  std::fprintf(stderr, "inkora: the page's web process ended (%s)\n",
               reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "crashed");
  // A closing window has nothing more to wait for: what the host took is written as it ends.
  if (self->closing_ || self->destroyed_) {
    self->finish_close();
    return;
  }
  if (self->reload_timer_ != 0) return;
  const gint64 since_ms = (g_get_monotonic_time() - self->last_reload_us_) / 1000;
  const guint wait = self->last_reload_us_ != 0 && since_ms < kReloadSpacingMs
                         ? kReloadSpacingMs - static_cast<guint>(since_ms)
                         : 0;
  self->reload_timer_ = g_timeout_add(wait, on_reload_due, self);
}

gboolean GtkApp::on_reload_due(gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  self->reload_timer_ = 0;
  if (self->closing_ || self->destroyed_) return G_SOURCE_REMOVE;
  self->last_reload_us_ = g_get_monotonic_time();
  self->page_dead_ = false;
  // A fresh load, not a reload (which the window refuses): a new web process opens the board
  // from its file.
  std::string url = self->start_url();
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += kReopenedQuery;
  webkit_web_view_load_uri(self->view_, url.c_str());
  return G_SOURCE_REMOVE;
}

void GtkApp::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkApp*>(self)->serve(request);
}

gboolean GtkApp::on_message(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  // WebKit's copy is parsed in place and freed once parsed: a saved board can be tens of MB.
  char* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  const std::size_t size = raw != nullptr ? std::strlen(raw) : 0;
  std::shared_ptr<const char> text(raw != nullptr ? raw : g_strdup(""),
                                   [](const char* p) { g_free(const_cast<char*>(p)); });

  webkit_script_message_reply_ref(reply);
  auto* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  const std::uint64_t page = self->page_;
  // Replies go back on the UI thread whichever thread answers: "r"/"e" and the JSON of success or
  // error, or for an answer too large for a reply "s" (a text as it is) or "b" (JSON) and a token.
  auto reply_with = [self, reply, js, page](char mark, std::string body) {
    self->run_on_main([self, reply, js, mark, page, body = std::move(body)]() mutable {
      if (page != self->page_) {
        // The page that asked is gone; what it asked for is not kept for anybody.
        std::string().swap(body);
        body = "e\"the page that asked is gone\"";
      } else if (mark == 's' || mark == 'b') {
        // The bridge fetches the answer from the app scheme.
        std::string marked(1, mark);
        marked.append(self->keep_streamed_answer({std::move(body), mark == 's'}));
        body = std::move(marked);
      } else {
        // The mark in front of the JSON.
        body.insert(body.begin(), mark);
      }
      JSCValue* answer = jsc_value_new_string(js, body.c_str());
      std::string().swap(body);
      webkit_script_message_reply_return_value(reply, answer);
      g_object_unref(answer);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  };
  Responder responder(
      [reply_with](bool ok, std::string json_body) {
        char mark = ok ? 'r' : 'e';
        // A large JSON string is unquoted where the command answered, off the UI thread.
        if (ok && json_body.size() > kStreamedAnswerBytes) {
          mark = unquote_json_string(json_body) ? 's' : 'b';
        }
        reply_with(mark, std::move(json_body));
      },
      [reply_with](std::string text) {
        // A text answer (a loaded board): a large one goes to the page just as it is.
        if (text.size() > kStreamedAnswerBytes) return reply_with('s', std::move(text));
        reply_with('r', Json(std::move(text)).dump(-1, ' ', false, Json::error_handler_t::replace));
      });

  const char* uri = self->view_ != nullptr ? webkit_web_view_get_uri(self->view_) : nullptr;
  InvokeOrigin origin;
  origin.window_label = self->window_config_.label;
  origin.webview_label = self->window_config_.label;
  origin.url = uri != nullptr ? uri : "";
  origin.local = is_app_url(origin.url);
  receive_message(*self->core_, std::move(text), size, std::move(origin), std::move(responder));
  return TRUE;
}

gboolean GtkApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A reload or a step through the history would start the board afresh: its undo history and
  // tool choices live only in the page.
  const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
  const bool restarts =
      kind == WEBKIT_NAVIGATION_TYPE_RELOAD || kind == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD;
  if (uri == nullptr || !is_app_url(uri) || restarts) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// What a text field's menu keeps: the teacher pastes the board key there.
bool is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return true;
    default:
      return false;
  }
}

// A right or long press shows the web view's own menu (Back, Forward, Stop, Reload) nowhere; in
// a text field it shows the editing entries alone.
gboolean GtkApp::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                 WebKitHitTestResult* hit, gpointer) {
  if (webkit_hit_test_result_context_is_editable(hit) == FALSE) return TRUE;
  std::vector<WebKitContextMenuItem*> others;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    if (!is_editing_action(webkit_context_menu_item_get_stock_action(item))) others.push_back(item);
  }
  for (WebKitContextMenuItem* item : others) webkit_context_menu_remove(menu, item);
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

gboolean GtkApp::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  if (self->unsaved_dialog_ != nullptr) {
    gtk_window_present(GTK_WINDOW(self->unsaved_dialog_));
  } else {
    self->begin_close(true);
  }
  return TRUE;  // the window goes once the page's save has settled
}

void GtkApp::on_view_close(WebKitWebView*, gpointer data) {
  // The page or the automation driver closes the view: nobody to ask, as for a stop signal.
  static_cast<GtkApp*>(data)->close_unasked();
}

void GtkApp::close_unasked() {
  ask_ = false;
  if (unsaved_dialog_ != nullptr) {
    finish_close();
  } else {
    begin_close(false);
  }
}

void GtkApp::on_destroy(GtkWidget*, gpointer) { gtk_main_quit(); }

gboolean GtkApp::on_terminate(gpointer data) {
  // A polite stop (session end, system shutdown) closes like the close button: save first. It
  // asks nothing, since nobody may be there to answer.
  static_cast<GtkApp*>(data)->close_unasked();
  return G_SOURCE_CONTINUE;
}

bool window_is_fullscreen(GtkWidget* window) {
  GdkWindow* w = gtk_widget_get_window(window);
  return w != nullptr && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Result<bool> GtkApp::is_fullscreen(std::string_view label) {
  if (label != window_config_.label || window_ == nullptr || destroyed_) {
    return err(std::string(kWindowNotFound));
  }
  return window_is_fullscreen(window_);
}

Result<void> GtkApp::set_fullscreen(std::string_view label, bool value,
                                    std::function<void()> settled) {
  if (label != window_config_.label || window_ == nullptr || destroyed_) {
    return err(std::string(kWindowNotFound));
  }
  if (window_is_fullscreen(window_) == value && fullscreen_waits_.empty()) {
    settled();
    return {};
  }
  fullscreen_waits_.push_back({value, std::move(settled)});
  if (value) {
    gtk_window_fullscreen(GTK_WINDOW(window_));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(window_));
  }
  if (fullscreen_timer_ == 0) {
    fullscreen_timer_ = g_timeout_add(kFullscreenSettleMs, on_fullscreen_timeout, this);
  }
  return {};
}

void GtkApp::settle_fullscreen(bool all) {
  const bool now = !destroyed_ && window_is_fullscreen(window_);
  std::vector<FullscreenWait> done;
  std::erase_if(fullscreen_waits_, [&](FullscreenWait& w) {
    if (!all && w.value != now) return false;
    done.push_back(std::move(w));
    return true;
  });
  if (fullscreen_waits_.empty() && fullscreen_timer_ != 0) {
    g_source_remove(fullscreen_timer_);
    fullscreen_timer_ = 0;
  }
  for (auto& w : done) w.settled();
}

gboolean GtkApp::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  if ((event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
    static_cast<GtkApp*>(self)->settle_fullscreen(false);
  }
  return FALSE;
}

gboolean GtkApp::on_fullscreen_timeout(gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  self->fullscreen_timer_ = 0;
  self->settle_fullscreen(true);
  return G_SOURCE_REMOVE;
}

void GtkApp::begin_close(bool ask) {
  if (closing_) return;
  closing_ = true;
  ask_ = ask;
  // With no page alive there is nothing to hand over: the saves the host took are written as
  // the process ends.
  if (page_dead_) return finish_close();
  flush_timer_ = g_timeout_add(kCloseFlushTimeoutMs, on_flush_timeout, this);
  webkit_web_view_call_async_javascript_function(view_, kFlushScript, -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_flushed, this);
}

void GtkApp::on_flushed(GObject* source, GAsyncResult* result, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  std::string failed;
  if (value != nullptr && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    failed = text != nullptr ? text : "";
    g_free(text);
  }
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);  // a failed flush still closes
  if (self->destroyed_) return;
  if (!failed.empty() && self->ask_ && !self->page_dead_) return self->ask_before_closing(failed);
  self->finish_close();
}

void GtkApp::ask_before_closing(const std::string& reason) {
  if (flush_timer_ != 0) g_source_remove(flush_timer_);
  flush_timer_ = 0;
  unsaved_dialog_ = ask_close_unsaved(GTK_WINDOW(window_), reason, [this](bool close) {
    if (unsaved_dialog_ == nullptr) return;
    unsaved_dialog_ = nullptr;
    if (close) return finish_close();
    // Kept open (or the question itself closed): the page's retries go on.
    closing_ = false;
    ask_ = false;
  });
}

gboolean GtkApp::on_flush_timeout(gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  self->flush_timer_ = 0;
  self->finish_close();
  return G_SOURCE_REMOVE;
}

void GtkApp::finish_close() {
  if (destroyed_) return;
  destroyed_ = true;
  if (flush_timer_ != 0) g_source_remove(flush_timer_);
  flush_timer_ = 0;
  if (reload_timer_ != 0) g_source_remove(reload_timer_);
  reload_timer_ = 0;
  if (unsaved_dialog_ != nullptr) {
    GtkWidget* dialog = std::exchange(unsaved_dialog_, nullptr);
    gtk_widget_destroy(dialog);
  }
  gtk_widget_destroy(window_);
}

void GtkApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                   gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  const PackageInfo& package = self->core_->context.package_info;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->core_->context.config.product_name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(package.version.major),
                                      static_cast<guint64>(package.version.minor),
                                      static_cast<guint64>(package.version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

WebKitWebView* GtkApp::on_create_web_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<GtkApp*>(self)->view_;
}

void GtkApp::apply_icon() {
  const auto& icon = core_->context.default_window_icon;
  if (!icon || icon->width == 0 || icon->height == 0) return;
  const std::size_t expected = std::size_t{icon->width} * icon->height * 4;
  if (icon->rgba.size() != expected) return;  // a broken icon leaves the window without one
  GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
  g_bytes_unref(bytes);
  gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
  g_object_unref(pixbuf);
}

// Tests only, and only under --automation: the board API host can be routed through a loopback
// proxy to a test server whose certificate the test names. A normal start reads neither setting.
constexpr const char* kAutomationProxyEnv = "INKORA_AUTOMATION_PROXY";
constexpr const char* kAutomationCertEnv = "INKORA_AUTOMATION_CERT";
constexpr const char* kAutomationCertHostEnv = "INKORA_AUTOMATION_CERT_HOST";
constexpr std::string_view kLoopbackProxyPrefix = "http://127.0.0.1:";

void apply_automation_network(WebKitWebContext* context) {
  const char* proxy = std::getenv(kAutomationProxyEnv);
  if (proxy != nullptr && std::string_view(proxy).starts_with(kLoopbackProxyPrefix)) {
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy, nullptr);
    webkit_website_data_manager_set_network_proxy_settings(
        webkit_web_context_get_website_data_manager(context), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
        settings);
    webkit_network_proxy_settings_free(settings);
  }
  const char* cert_file = std::getenv(kAutomationCertEnv);
  const char* cert_host = std::getenv(kAutomationCertHostEnv);
  if (cert_file == nullptr || cert_host == nullptr) return;
  GTlsCertificate* cert = g_tls_certificate_new_from_file(cert_file, nullptr);
  if (cert == nullptr) return;
  webkit_web_context_allow_tls_certificate_for_host(context, cert, cert_host);
  g_object_unref(cert);
}

std::string GtkApp::start_url() const {
  std::string path = window_config_.url;
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  return std::string(kAppOrigin) + "/" + path;
}

Result<void> GtkApp::create_window() {
  const AppConfig& config = core_->context.config;
  if (config.windows.empty()) return err("the configuration names no window");
  window_config_ = config.windows.front();

  // A context that keeps nothing on disk: no HTTP cache, where a board API answer would put the
  // key it echoes or be handed to the next key's request, and no website data. The page's own
  // files come from memory, and it keeps its board in the host's file, not in local storage.
  web_context_ = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(web_context_, std::string(kAppScheme).c_str(),
                                         on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kAppScheme).c_str());
  if (core_->options.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    apply_automation_network(web_context_);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  content_ = webkit_user_content_manager_new();
  const std::string handler(kBridgeHandler);
  g_signal_connect(content_, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, handler.c_str(),
                                                                         nullptr);
  std::vector<std::string> scripts{bridge_script(core_->key, window_config_.label)};
  for (const auto& plugin : core_->plugins) {
    if (std::string s = plugin->init_script(); !s.empty()) scripts.push_back(std::move(s));
  }
  for (const auto& source : scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  }

  WebKitSettings* settings = webkit_settings_new();
  std::optional<std::filesystem::path> data_dir;
  if (auto dir = core_->handle->app_data_dir(); dir) data_dir = *dir;
  const bool accelerate = core_->options.hardware_acceleration.has_value()
                              ? *core_->options.hardware_acceleration
                              : pace_probe_.choose(data_dir, core_->options.automation);
  webkit_settings_set_hardware_acceleration_policy(
      settings, accelerate ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                           : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // A swipe is the board's to use, never a step back or forward through the page's history.
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                       "user-content-manager", content_, "settings", settings,
                                       "is-controlled-by-automation",
                                       core_->options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_gone), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, window_config_.title.c_str());
  gtk_window_set_role(window, window_config_.label.c_str());
  gtk_window_set_default_size(window, static_cast<int>(window_config_.width),
                              static_cast<int>(window_config_.height));
  if (window_config_.min_width || window_config_.min_height) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(window_config_.min_width.value_or(0));
    geometry.min_height = static_cast<int>(window_config_.min_height.value_or(0));
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window, window_config_.resizable ? TRUE : FALSE);
  if (window_config_.maximized) gtk_window_maximize(window);
  if (window_config_.fullscreen) gtk_window_fullscreen(window);
  apply_icon();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_unix_signal_add(SIGTERM, on_terminate, this);
  g_unix_signal_add(SIGINT, on_terminate, this);
  g_unix_signal_add(SIGHUP, on_terminate, this);
  return {};
}

void GtkApp::run(std::function<void()> on_event) {
  webkit_web_view_load_uri(view_, start_url().c_str());
  if (window_config_.visible) {
    gtk_widget_show_all(window_);
    if (window_config_.focus) gtk_window_present(GTK_WINDOW(window_));
    if (!core_->options.hardware_acceleration.has_value()) pace_probe_.watch(window_);
  }
  if (on_event) on_event();
  gtk_main();
  // The window is gone: what the page saved is written before the process ends here.
  finish_file_writes(*core_);
  std::fflush(nullptr);
  std::_Exit(0);
}

void GtkApp::run_on_main(std::function<void()> fn) {
  if (g_main_context_is_owner(g_main_context_default())) return fn();
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkApp::exit(int code) {
  finish_file_writes(*core_);
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

Result<std::unique_ptr<App>> build_platform_app(std::shared_ptr<ShellCore> core) {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return err(std::string("cannot open display: ") + (display != nullptr ? display : ""));
  }
  watch_display(*core);
  g_set_prgname("inkora");
  g_set_application_name(core->context.config.product_name.c_str());
  auto app = std::make_unique<GtkApp>(core);
  core->backend = app.get();
  if (auto dir = core->handle->app_data_dir(); dir) {
    GtkApp* self = app.get();
    switch (claim_instance(core->context.config.identifier, *dir, [self] { self->present(); })) {
      case InstanceClaim::first:
        break;
      case InstanceClaim::handed_over:
        std::exit(0);
      case InstanceClaim::held_elsewhere:
        std::fprintf(stderr, "Inkora is already running with this board\n");
        std::exit(1);
    }
  }
  // Naming the GL renderer loads a driver: it runs while the rest starts, where nothing forces.
  if (!core->options.hardware_acceleration) app->start_renderer_probe();
  if (auto r = setup_plugins(*core); !r) return err(r.error());
  if (auto r = app->create_window(); !r) return err(r.error());
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace inkora::shell
