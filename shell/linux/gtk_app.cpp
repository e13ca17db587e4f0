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
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation.hpp"
#include "close_question.hpp"
#include "folder_watch.hpp"
#include "fullscreen.hpp"
#include "inkora/shell/core.hpp"
#include "inkora/shell/page_life.hpp"
#include "lost_display.hpp"
#include "pointer_hook.hpp"
#include "post_body.hpp"
#include "relaunch.hpp"
#include "render_pace.hpp"
#include "single_instance.hpp"
#include "view_rules.hpp"

namespace inkora::shell {
namespace {

// Serves as the App (run, exit) and as the Backend the core calls, and hands itself to life_ as
// the host PageLife drives. GTK and WebKit callbacks reach it through static trampolines that get
// `this` as their user data. Requests and bridge messages come in on the UI thread, while answers
// may come from any thread and are moved back to the UI thread by run_on_main.
class GtkApp final : public App, public Backend {
 public:
  // Only stores the core. Every GTK and WebKit pointer stays null until create_window, so members
  // that check for null can run before the window exists.
  explicit GtkApp(std::shared_ptr<ShellCore> core) : core_(std::move(core)) {}

  // Must succeed before run: run uses window_ and window_config_, which only this sets.
  Result<void> create_window();
  // Never returns: after gtk_main ends it writes the pending files and ends the process with
  // _Exit.
  [[noreturn]] void run(std::function<void()> on_event) override;
  void run_on_main(std::function<void()> fn) override;
  [[noreturn]] void exit(int code) override;
  Folders folders() const override { return platform_folders(); }
  Result<bool> is_fullscreen(std::string_view label) override;
  Result<void> set_fullscreen(std::string_view label, bool value,
                              std::function<void()> settled) override;
  Result<void> open_url(std::string_view url) override { return platform_open_url(url); }
  void renew_instance_claim() override { reclaim_instance(); }
  void watch_entry(const std::filesystem::path& dir, std::string name,
                   std::chrono::milliseconds quiet, std::function<void()> changed) override {
    watch_folder_entry(dir, std::move(name), quiet, std::move(changed));
  }
  void notes_saved() override { life_.notes_saved(); }
  // Scripts are dropped while there is no view, after the close, or while the page's process is
  // dead. The call passes no callback, so any result or error is discarded.
  void call_page(std::string script) override {
    if (view_ == nullptr || life_.closed() || life_.page_dead()) return;
    webkit_web_view_call_async_javascript_function(view_, script.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
  }
  // Names the web view's GL renderer beside the rest of the start-up, for the acceleration choice.
  void start_renderer_probe() { pace_probe_.start(gdk_display_get_default()); }
  // A second start of the app brings this window to the front.
  void present() {
    // A second start that arrives before create_window finds no window and does nothing.
    if (window_ != nullptr) gtk_window_present(GTK_WINDOW(window_));
  }

 private:
  // Each static handler casts its gpointer back to the GtkApp passed at g_signal_connect or
  // registration time.
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_terminate(gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);

  // Routes an app-scheme request in this order: a POST to kPostPath, then a streamed answer, then
  // a bundled asset, and otherwise a 404.
  void serve(WebKitURISchemeRequest* request);
  // A part of a long message posted to the app scheme: read off the UI thread, answered when
  // the host has taken it (the last part: when its command has answered).
  void take_post(WebKitURISchemeRequest* request);
  // The page's life calls these.
  void evaluate(std::string_view script,
                std::function<void(std::optional<std::string>)> done) override;
  void load(const std::string& url) override;
  void ask_to_close(const std::string& reason, std::function<void(bool close)> answered) override;
  void present_question() override;
  void dismiss_question() override;
  // Returns the GLib source id as the Timer, so cancel_timer can remove it.
  PageLife::Timer arm_timer(std::chrono::milliseconds after, std::function<void()> due) override;
  void cancel_timer(PageLife::Timer timer) override;
  PageLife::Clock::time_point now() const override { return PageLife::Clock::now(); }
  void close_window() override;
  void drop_page_state() override { drop_pieces(*core_); }
  void end_web_process() override { webkit_web_view_terminate_web_process(view_); }
  void apply_icon();
  std::string start_url() const;

  // Shared with the plugins, the pieces and the bridge callbacks, which reach the app again
  // through core_->backend.
  std::shared_ptr<ShellCore> core_;
  // A copy of the first configured window. Its label is the only one that is_fullscreen and
  // set_fullscreen accept.
  WindowConfig window_config_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Non-null only while the unsaved-changes question is open. The question's own callback clears
  // it.
  GtkWidget* unsaved_dialog_ = nullptr;
  FullscreenRequests fullscreen_;
  // Built with a reference to this object, so PageLife calls back into the overrides above.
  PageLife life_{*this};
  PaceProbe pace_probe_;
};

// Takes over the caller's reference to `bytes`. The memory stream holds its own, so dropping ours
// right after creating the stream is enough. `csp` may be null, in which case no policy header is
// sent.
void respond(WebKitURISchemeRequest* request, guint status, const char* reason,
             const std::string& type, GBytes* bytes, const std::string* csp) {
  // The size is read before the unref that follows, while our reference still keeps the bytes
  // alive.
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
  // Only HTML pages pass a policy. Other files get the Content-Type header alone.
  if (csp != nullptr) soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request now owns what it needs for the response, so our references to the response and the
  // stream are released.
  g_object_unref(response);
  g_object_unref(stream);
}

// Copies `text`, so the caller's string may go away at once.
GBytes* bytes_of(const std::string& text) { return g_bytes_new(text.data(), text.size()); }

// The bytes of `text` without a copy: the stream frees the string once WebKit has read it.
GBytes* bytes_taking(std::string text) {
  // The string is moved to the heap so that its data pointer stays valid until GLib runs the free
  // function, which deletes the whole string.
  auto* held = new std::string(std::move(text));
  return g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, held);
}

// Builds the origin, a main-thread responder and a lazy body reader, then passes all three to
// receive_post.
void GtkApp::take_post(WebKitURISchemeRequest* request) {
  // Requests without headers are treated as having neither the post header nor Origin.
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* sent = headers != nullptr
                         ? soup_message_headers_get_one(headers, std::string(kPostHeader).c_str())
                         : nullptr;
  const char* from = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  // The header arrives percent-escaped. If it is absent, or g_uri_unescape_string refuses it,
  // `head` is empty.
  char* header = sent != nullptr ? g_uri_unescape_string(sent, nullptr) : nullptr;
  const std::string head = header != nullptr ? header : "";
  g_free(header);

  // The same page as the bridge's: the window's own view showing the app's origin. A request that
  // names an origin must name that one.
  const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  // Both labels are the single window's label, since the one view sits in the one window.
  InvokeOrigin origin;
  origin.window_label = window_config_.label;
  origin.webview_label = window_config_.label;
  origin.url = uri != nullptr ? uri : "";
  // For a local request three things must hold: it came from this view, the view shows an app URL,
  // and Origin is absent or equals kAppOrigin. An Origin of another site makes it non-local.
  origin.local = webkit_uri_scheme_request_get_web_view(request) == view_ &&
                 is_app_url(origin.url) &&
                 (from == nullptr || std::string_view(from) == kAppOrigin);

  // The answer may come after this function returns and from another thread. This reference keeps
  // the request alive until the main-thread lambda below releases it.
  g_object_ref(request);
  // The page number at arrival travels with the answer into reply_text, rather than whatever page
  // is current when the answer is ready.
  const std::uint64_t page = life_.page();
  auto finish = [this, request, page](char mark, std::string body) {
    run_on_main([this, request, page, mark, body = std::move(body)]() mutable {
      respond(request, 200, "OK", "text/plain; charset=utf-8",
              bytes_taking(life_.reply_text(page, mark, std::move(body))), nullptr);
      g_object_unref(request);
    });
  };
  // A posted message's answer comes back in the response itself, however large.
  Responder responder = marking_responder(std::move(finish), false);
  // The opener runs only when receive_post asks for the body, which may be off the UI thread. Only
  // the stream's final release is sent back to the UI thread.
  BodyOpener open = [this, request]() -> BodyReader {
    // WebKit's object goes back on the UI thread, whichever thread lets go of it last.
    std::shared_ptr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request),
                                         [this](GInputStream* s) {
                                           if (s != nullptr)
                                             run_on_main([s] { g_object_unref(s); });
                                         });
    // Each reader copy holds the shared stream, so the stream lives as long as any reader does.
    return [stream](std::string& into, std::size_t limit) -> Result<void> {
      // A request with no body stream reads as empty and succeeds, leaving `into` unchanged.
      if (stream == nullptr) return {};  // an empty body
      return read_body(stream.get(), into, limit);
    };
  };
  receive_post(*core_, head, std::move(open), std::move(origin), std::move(responder));
}

void GtkApp::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // The POST, answer and asset routes all require an app URL. Any other URI ends in the 404.
  const bool own = uri != nullptr && path != nullptr && is_app_url(uri);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (own && std::string_view(path) == kPostPath && method != nullptr &&
      std::string_view(method) == "POST") {
    return take_post(request);
  }
  // The part of the path after the prefix is the token: prefix followed by "abc" looks up "abc".
  if (own && std::string_view(path).starts_with(kStreamedAnswerPath)) {
    // Each streamed answer is fetched once, by the bridge that was told its token.
    auto answer = life_.take_answer(path + kStreamedAnswerPath.size());
    // An unknown token, or one already taken, falls through to the asset lookup below.
    if (answer) {
      // The answer states whether it is plain text. Otherwise it is served as JSON.
      const char* type = answer->text ? "text/plain; charset=utf-8" : "application/json";
      respond(request, 200, "OK", type, bytes_taking(std::move(answer->body)), nullptr);
      return;
    }
  }
  std::optional<std::string> body;
  // Without an asset store nothing is served, so assets is non-null whenever body is set below.
  if (own && core_->context.assets) body = core_->context.assets->get(path);
  if (!body) {
    // The 404 carries an empty text body.
    respond(request, 404, "Not Found", "text/plain; charset=utf-8", bytes_of(""), nullptr);
    return;
  }
  const std::string type = content_type_for(path);
  // HTML pages get a policy built from the configured CSP plus the hashes the asset store lists
  // for that path.
  if (is_html_path(path)) {
    const std::string csp =
        page_csp(core_->context.config.csp, core_->context.assets->csp_hashes(path));
    respond(request, 200, "OK", type, bytes_of(*body), &csp);
  } else {
    respond(request, 200, "OK", type, bytes_of(*body), nullptr);
  }
}

void GtkApp::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // Every other load event is ignored. Only a committed load tells the page's life that a new page
  // began.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkApp*>(self)->life_.page_committed();
}

void GtkApp::on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                 gpointer self) {
  // Any reason other than the two named here is reported as a crash.
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory"
                    : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API
                        ? "ended: its page did not load"
                        : "crashed";
  std::fprintf(stderr, "inkora: the page's web process ended (%s)\n", why);
  static_cast<GtkApp*>(self)->life_.web_process_gone();
}

void GtkApp::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkApp*>(self)->serve(request);
}

gboolean GtkApp::on_message(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  // WebKit's copy is parsed in place and freed once parsed: a saved board can be tens of MB.
  char* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  // Measured once here and passed along with the text, so receive_message need not scan a message
  // of many MB again.
  const std::size_t size = raw != nullptr ? std::strlen(raw) : 0;
  // A null from JSC becomes an empty string, so text is never null. g_free matches both g_strdup
  // and JSC's allocations.
  std::shared_ptr<const char> text(raw != nullptr ? raw : g_strdup(""),
                                   [](const char* p) { g_free(const_cast<char*>(p)); });

  // The reply and the JS context are held until the main-thread lambda answers and releases both.
  // The answer may come long after this handler returns.
  webkit_script_message_reply_ref(reply);
  auto* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  const std::uint64_t page = self->life_.page();
  // Replies go back on the UI thread whichever thread answers.
  auto reply_with = [self, reply, js, page](char mark, std::string body) {
    self->run_on_main([self, reply, js, mark, page, body = std::move(body)]() mutable {
      std::string text = self->life_.reply_text(page, mark, std::move(body));
      JSCValue* answer = jsc_value_new_string(js, text.c_str());
      // jsc_value_new_string has made its own copy, so our possibly large copy is freed before the
      // reply is handed over.
      std::string().swap(text);
      webkit_script_message_reply_return_value(reply, answer);
      g_object_unref(answer);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  };
  Responder responder = marking_responder(std::move(reply_with), true);

  const char* uri = self->view_ != nullptr ? webkit_web_view_get_uri(self->view_) : nullptr;
  InvokeOrigin origin;
  origin.window_label = self->window_config_.label;
  origin.webview_label = self->window_config_.label;
  origin.url = uri != nullptr ? uri : "";
  // Only the view's URL is checked here. Unlike take_post, there is no Origin or view test,
  // because these messages come through this view's own content manager.
  origin.local = is_app_url(origin.url);
  receive_message(*self->core_, std::move(text), size, std::move(origin), std::move(responder));
  // Returning TRUE keeps the reply open for the answer that reply_with sends later.
  return TRUE;
}

gboolean GtkApp::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkApp*>(self)->life_.close_asked();
  // Returning TRUE stops GTK from destroying the window now. close_window destroys it later.
  return TRUE;  // the window goes once the page's save has settled
}

void GtkApp::on_view_close(WebKitWebView*, gpointer data) {
  // The page or the automation driver closes the view: nobody to ask, as for a stop signal.
  static_cast<GtkApp*>(data)->life_.close_unasked();
}

// Ending gtk_main lets run go on to write the pending files and exit.
void GtkApp::on_destroy(GtkWidget*, gpointer) { gtk_main_quit(); }

// One handler serves SIGTERM, SIGINT and SIGHUP.
gboolean GtkApp::on_terminate(gpointer data) {
  // A polite stop (session end, system shutdown) closes like the close button: save first. It
  // asks nothing, since nobody may be there to answer. The input the display sent before it goes
  // to the page first: the close waits for the window's pending events to be handled.
  gdk_display_sync(gdk_display_get_default());
  // Low priority, so events already queued at higher priority are dispatched before the close
  // starts.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer self) -> gboolean {
        static_cast<GtkApp*>(self)->life_.close_unasked();
        return G_SOURCE_REMOVE;
      },
      data, nullptr);
  // The signal source stays installed, so each further signal queues another close_unasked.
  return G_SOURCE_CONTINUE;
}

Result<bool> GtkApp::is_fullscreen(std::string_view label) {
  // Another label, a window not yet made, or a closed page's window all answer kWindowNotFound.
  if (label != window_config_.label || window_ == nullptr || life_.closed()) {
    return err(std::string(kWindowNotFound));
  }
  return fullscreen_.is_fullscreen();
}

Result<void> GtkApp::set_fullscreen(std::string_view label, bool value,
                                    std::function<void()> settled) {
  if (label != window_config_.label || window_ == nullptr || life_.closed()) {
    return err(std::string(kWindowNotFound));
  }
  // settled is handed to fullscreen_, which watches the window's state from create_window on.
  fullscreen_.request(value, std::move(settled));
  return {};
}

// The callback is heap-allocated and owned by the unique_ptr inside the completion, so it is freed
// once WebKit completes the call.
void GtkApp::evaluate(std::string_view script,
                      std::function<void(std::optional<std::string>)> done) {
  using Done = std::function<void(std::optional<std::string>)>;
  webkit_web_view_call_async_javascript_function(
      view_, std::string(script).c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        std::optional<std::string> text;
        // Only a string result gives text. Numbers, undefined, null and errors all reach done as
        // nullopt, and the error's details are dropped.
        if (value != nullptr && jsc_value_is_string(value)) {
          char* chars = jsc_value_to_string(value);
          text = chars != nullptr ? chars : "";
          g_free(chars);
        }
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) g_error_free(error);
        (*done)(std::move(text));
      },
      new Done(std::move(done)));
}

void GtkApp::load(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

void GtkApp::ask_to_close(const std::string& reason, std::function<void(bool close)> answered) {
  // The dialog's callback clears unsaved_dialog_ before answering, so present_question and
  // dismiss_question never reach a dialog that has already answered.
  unsaved_dialog_ = ask_close_unsaved(GTK_WINDOW(window_), reason,
                                      [this, answered = std::move(answered)](bool close) {
                                        unsaved_dialog_ = nullptr;
                                        answered(close);
                                      });
}

void GtkApp::present_question() {
  if (unsaved_dialog_ != nullptr) gtk_window_present(GTK_WINDOW(unsaved_dialog_));
}

void GtkApp::dismiss_question() {
  // The pointer is cleared before destroying, so a second dismiss, or one with no question open,
  // does nothing.
  if (GtkWidget* dialog = std::exchange(unsaved_dialog_, nullptr)) gtk_widget_destroy(dialog);
}

PageLife::Timer GtkApp::arm_timer(std::chrono::milliseconds after, std::function<void()> due) {
  using Due = std::function<void()>;
  // A one-shot timer. GLib deletes the callback through the destroy function whether the timer
  // fires or cancel_timer removes it first.
  return g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(after.count()),
      [](gpointer data) -> gboolean {
        (*static_cast<Due*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Due(std::move(due)), [](gpointer data) { delete static_cast<Due*>(data); });
}

void GtkApp::cancel_timer(PageLife::Timer timer) { g_source_remove(static_cast<guint>(timer)); }

// Destroying the window emits destroy, whose handler ends gtk_main.
void GtkApp::close_window() { gtk_widget_destroy(window_); }

void GtkApp::apply_icon() {
  const auto& icon = core_->context.default_window_icon;
  // No icon, or one with a zero side, leaves the window's default icon.
  if (!icon || icon->width == 0 || icon->height == 0) return;
  // RGBA with 4 bytes per pixel, multiplied in size_t: a 32×32 icon must be exactly 4096 bytes.
  const std::size_t expected = std::size_t{icon->width} * icon->height * 4;
  if (icon->rgba.size() != expected) return;  // a broken icon leaves the window without one
  GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
  // The pixbuf keeps its own reference to the bytes, and the window keeps the pixbuf, so both
  // local references can go.
  g_bytes_unref(bytes);
  gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
  g_object_unref(pixbuf);
}

std::string GtkApp::start_url() const {
  std::string path = window_config_.url;
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  return std::string(kAppOrigin) + "/" + path;
}

Result<void> GtkApp::create_window() {
  const AppConfig& config = core_->context.config;
  // Only the first configured window is built. Any others are ignored.
  if (config.windows.empty()) return err("the configuration names no window");
  window_config_ = config.windows.front();

  // A context that keeps nothing on disk: no HTTP cache, where a board API answer would put the
  // key it echoes or be handed to the next key's request, and no website data. The page's own
  // files come from memory, and it keeps its board in the host's file, not in local storage.
  web_context_ = webkit_web_context_new_ephemeral();
  // The scheme passes this as its user data and has no destroy function, so the app must outlive
  // the context.
  webkit_web_context_register_uri_scheme(web_context_, std::string(kAppScheme).c_str(),
                                         on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // Marking the scheme secure and CORS-enabled lets app pages be treated as a secure origin and
  // make cross-origin requests to it.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kAppScheme).c_str());
  // Receives the address of view_, which is still null here and is set further down.
  if (core_->options.automation) allow_automation(web_context_, *core_, &view_);

  content_ = webkit_user_content_manager_new();
  const std::string handler(kBridgeHandler);
  // The detailed signal is connected before the handler is registered, so no message can arrive
  // unhandled.
  g_signal_connect(content_, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, handler.c_str(),
                                                                         nullptr);
  const std::optional<std::string> bridge =
      core_->context.assets ? core_->context.assets->user_script("bridge.js") : std::nullopt;
  // Without the bridge script, creation fails before any view or window exists.
  if (!bridge) return err("the bridge's page script is missing from the build");
  // The bridge script is injected first, then each plugin's script in plugin order, skipping empty
  // ones. Each goes into the top frame only, at document start.
  std::vector<std::string> scripts{bridge_script(*bridge, core_->key, window_config_.label)};
  for (const auto& plugin : core_->plugins) {
    if (std::string s = plugin->init_script(*core_->context.assets); !s.empty()) {
      scripts.push_back(std::move(s));
    }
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
  // An explicit option wins. Otherwise pace_probe_ decides from the data folder, if there is one,
  // and from automation.
  const bool accelerate = core_->options.hardware_acceleration.has_value()
                              ? *core_->options.hardware_acceleration
                              : pace_probe_.choose(data_dir, core_->options.automation);
  webkit_settings_set_hardware_acceleration_policy(
      settings, accelerate ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                           : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // A swipe is the board's to use, never a step back or forward through the page's history.
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Built with g_object_new because is-controlled-by-automation can only be set at construction.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                       "user-content-manager", content_, "settings", settings,
                                       "is-controlled-by-automation",
                                       core_->options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  // The view is finished before it goes into the window, so no signal is missed.
  apply_view_rules(view_);
  follow_pointer(GTK_WIDGET(view_), core_->pointer_trail);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_gone), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, window_config_.title.c_str());
  gtk_window_set_role(window, window_config_.label.c_str());
  gtk_window_set_default_size(window, static_cast<int>(window_config_.width),
                              static_cast<int>(window_config_.height));
  // Size hints are set only when a minimum is configured. A missing side counts as 0.
  if (window_config_.min_width || window_config_.min_height) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(window_config_.min_width.value_or(0));
    geometry.min_height = static_cast<int>(window_config_.min_height.value_or(0));
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window, window_config_.resizable ? TRUE : FALSE);
  if (window_config_.maximized) gtk_window_maximize(window);
  // Maximize and fullscreen are only requested here. They take effect once the window is shown in
  // run.
  if (window_config_.fullscreen) gtk_window_fullscreen(window);
  apply_icon();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  fullscreen_.watch(window_);
  // Installed after the window exists, since on_terminate closes through life_ and the window.
  g_unix_signal_add(SIGTERM, on_terminate, this);
  g_unix_signal_add(SIGINT, on_terminate, this);
  g_unix_signal_add(SIGHUP, on_terminate, this);
  return {};
}

void GtkApp::run(std::function<void()> on_event) {
  // core_->before_close is looked up each time the page closes, so a callback set after run still
  // takes effect.
  life_.before_close = [this] {
    if (core_->before_close) core_->before_close();
  };
  // After a relaunch the page start is held back by the wait that relaunch_wait returns. Otherwise
  // it starts at once.
  if (auto wait = relaunch_wait(kReloadSpacing)) {
    life_.start_reopened(start_url(), *wait);
  } else {
    life_.start(start_url());
  }
  // A hidden window is never shown, and the pace probe does not watch it either. The probe watches
  // only when acceleration was not fixed by an option.
  if (window_config_.visible) {
    gtk_widget_show_all(window_);
    if (window_config_.focus) gtk_window_present(GTK_WINDOW(window_));
    if (!core_->options.hardware_acceleration.has_value()) pace_probe_.watch(window_);
  }
  // Runs once, before the main loop starts dispatching.
  if (on_event) on_event();
  gtk_main();
  // The window is gone: what the page saved is written before the process ends here.
  finish_file_writes(*core_);
  // _Exit skips atexit handlers and static destructors, so stdio is flushed by hand first.
  std::fflush(nullptr);
  std::_Exit(0);
}

void GtkApp::run_on_main(std::function<void()> fn) {
  // On the main loop's owner thread the function runs at once, before run_on_main returns. A reply
  // may therefore be sent inside the caller's own stack.
  if (g_main_context_is_owner(g_main_context_default())) return fn();
  // From other threads the function is queued on the default context. The destroy function frees
  // the copy after it has run.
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
  // Ends the same way as the end of run, but with the given code and whatever state the window is
  // in.
  finish_file_writes(*core_);
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

// The order matters: GTK init, display and relaunch watches, names, the app and its backend
// pointer, the instance claim, the probe, plugins, and finally the window.
Result<std::unique_ptr<App>> build_platform_app(std::shared_ptr<ShellCore> core) {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    // A missing DISPLAY gives the message with an empty name.
    return err(std::string("cannot open display: ") + (display != nullptr ? display : ""));
  }
  watch_display(*core);
  relaunch_on_launch_fault(*core);
  g_set_prgname("inkora");
  g_set_application_name(core->context.config.product_name.c_str());
  auto app = std::make_unique<GtkApp>(core);
  // Set before the instance claim and the plugins, which may reach the app through core->backend.
  core->backend = app.get();
  if (auto dir = core->handle->app_data_dir(); dir) {
    GtkApp* self = app.get();
    // The instance is claimed only when a data folder exists. A later start then presents this
    // window.
    switch (claim_instance(core->context.config.identifier, *dir, [self] { self->present(); })) {
      case InstanceClaim::first:
        break;
      case InstanceClaim::handed_over:
        // std::exit, unlike _Exit, runs the atexit handlers and static destructors.
        std::exit(0);
      case InstanceClaim::held_elsewhere:
        std::fprintf(stderr, "Inkora is already running with this board\n");
        std::exit(1);
    }
  }
  // Naming the GL renderer loads a driver: it runs while the rest starts, where nothing forces.
  if (!core->options.hardware_acceleration) app->start_renderer_probe();
  // Plugins are set up before the window, because create_window collects each plugin's init
  // script.
  if (auto r = setup_plugins(*core); !r) return err(r.error());
  if (auto r = app->create_window(); !r) return err(r.error());
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace inkora::shell
