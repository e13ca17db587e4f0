// The web-view application shell: builder, plug-ins, managed state, invoke routing.
// Platform-neutral; the window and web view live behind a backend (linux/ for GTK + WebKit).
#pragma once

#include <any>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "inkora/shell/context.hpp"
#include "inkora/shell/result.hpp"

namespace inkora::shell {

class AppHandle;
class Runtime;
class SerialQueue;

// Delivers exactly one answer to the calling page. Thread-safe: may be called from a worker;
// the backend hands the answer back to the UI thread. Later calls are ignored.
class Responder {
 public:
  using Sink = std::function<void(bool ok, std::string json_body)>;
  // Takes a text answer as the text itself, so that a large one (a loaded board) need not be
  // quoted here and parsed again in the page.
  using TextSink = std::function<void(std::string text)>;
  Responder() = default;
  explicit Responder(Sink sink, TextSink text_sink = nullptr);
  void resolve(std::string json_body) const;  // success: a JSON text
  // Success: a text; to a sink without a text sink it goes as a JSON string.
  void resolve_text(std::string text) const;
  void reject(std::string message) const;  // error: the text, sent as a JSON string
  bool answered() const;

 private:
  struct Shared;
  // The first answer goes to the sink; later ones are dropped.
  void deliver(bool ok, std::string json_body, bool text = false) const;
  std::shared_ptr<Shared> shared_;
};

struct Invoke {
  std::string name;
  Json args;  // the argument object
  Responder responder;
  std::shared_ptr<AppHandle> app;  // taken from the invoking web view
  InvokeOrigin origin;
  std::optional<ResolvedCommand> acl;  // passed through, unread by the program's commands
  CallScope scope;  // what binds a "plugin:" command, e.g. the opener's addresses

  // The shell's argument readers; errors are the page-visible texts:
  // "invalid args `key` for command `name`: command name missing required key key", or the
  // reader's type message after the same prefix.
  Result<std::string> string_arg(std::string_view key) const;
  // The same, moving the text out of the payload: a saved board can be tens of MB.
  Result<std::string> take_string_arg(std::string_view key);
  // A required boolean, with the same error texts ("expected a boolean").
  Result<bool> bool_arg(std::string_view key) const;
  // The same prefix for any reader message; for readers of other types.
  Error invalid_arg(std::string_view key, std::string_view reader_message) const;

 private:
  Result<Json*> find_arg(std::string_view key, Json::value_t type, std::string_view expected) const;
};

// True when the handler took the invoke (it answers now, later, or never).
// False: the shell answers "Command <name> not found".
using InvokeHandler = std::function<bool(Invoke&)>;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Called during build with the plug-in's entry of AppConfig::plugins (null when absent).
  virtual Result<void> setup(AppHandle& app, const Json& config) {
    (void)app;
    (void)config;
    return {};
  }
  // Script injected at document start into the top frame, after the bridge script; `assets` holds
  // the shell's built page scripts.
  virtual std::string init_script(const AssetProvider& assets) const {
    (void)assets;
    return {};
  }
  // "plugin:<name>|<command>" after the permission check passed. False: not found.
  virtual bool handle(std::string_view command, Invoke& invoke) {
    (void)command;
    (void)invoke;
    return false;
  }
};

// Managed state keyed by type.
class StateMap {
 public:
  template <class T>
  Result<void> manage(T value) {
    return put(std::type_index(typeid(T)), typeid(T).name(), std::make_shared<T>(std::move(value)));
  }
  // For state that cannot move (it holds a mutex): managed and looked up as T.
  template <class T>
  Result<void> manage(std::shared_ptr<T> value) {
    if (!value) return err("managed state must not be null");
    return put(std::type_index(typeid(T)), typeid(T).name(), std::move(value));
  }
  // Error names the key, e.g. "state not managed for field `pending` …".
  template <class T>
  Result<T*> get(std::string_view key) const {
    auto p = find(std::type_index(typeid(T)));
    if (!p) return missing(key, typeid(T).name());
    return static_cast<T*>(p.get());
  }

 private:
  Result<void> put(std::type_index t, std::string_view type_name, std::shared_ptr<void> v);
  std::shared_ptr<void> find(std::type_index t) const;
  static Error missing(std::string_view key, std::string_view type_name);
  mutable std::mutex mutex_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> items_;
};

// User folders and other platform facts the commands need.
struct Folders {
  std::optional<std::filesystem::path> data;  // per-user application data root
  std::optional<std::filesystem::path> pictures;
  std::optional<std::filesystem::path> documents;
  std::optional<std::filesystem::path> downloads;
};

// What a command body sees of the running application.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual const AppConfig& config() const = 0;
  virtual const PackageInfo& package_info() const = 0;
  virtual StateMap& state() = 0;
  virtual Runtime& runtime() = 0;
  // The one queue for the user's files (the board and exported pictures): off the UI thread,
  // one task at a time, in the order posted, and drained before the process ends.
  virtual SerialQueue& file_queue() = 0;
  virtual Folders folders() const = 0;
  // <data root>/<identifier>, or "unknown path".
  Result<std::filesystem::path> app_data_dir() const;
  virtual Plugin* plugin(std::string_view name) = 0;
  // Hands `url` to the desktop's handler for its scheme; an error text when none takes it.
  virtual Result<void> open_url(std::string_view url) = 0;
  // Runs on the UI thread (posted when called from another thread).
  virtual void run_on_main(std::function<void()> fn) = 0;
  virtual void exit(int code) = 0;
  // Called once the application data folder exists, before anything is written into it: when
  // the folder was deleted and made again, this window's claim on the board is taken again.
  virtual void renew_instance_claim() const = 0;
  // Calls `changed` on the UI thread once `dir`/`name`, or `dir` itself, has changed, gone or
  // come back, and nothing more of it has changed for `quiet`. Lasts as long as the process; a
  // second call for the same entry replaces it with a watch of the folder as it now stands (one
  // made again after it went).
  virtual void watch_entry(const std::filesystem::path& dir, std::string name,
                           std::chrono::milliseconds quiet,
                           std::function<void()> changed) const = 0;
  // Runs `script` in the window's page as the body of an async function; nothing is answered.
  // UI thread only.
  virtual void call_page(std::string script) const = 0;
  // A save of the board has written the page's document: a close question about unsaved notes
  // is looked at again. From any thread.
  virtual void notes_saved() const = 0;
  // `check` runs on the UI thread as the window begins to close, before the page is asked for
  // its latest document, so what it asks of the page (call_page) comes first. One check: a later
  // call replaces it. UI thread only.
  virtual void before_close(std::function<void()> check) const = 0;
  // True when started for test automation: test-only settings may apply, never otherwise.
  virtual bool automation() const = 0;
};

// A small fixed pool of worker threads for commands that run as tasks.
class Runtime {
 public:
  explicit Runtime(unsigned threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  void spawn(std::function<void()> task);  // fire and forget

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One worker thread that runs its tasks one at a time, in the order they were posted.
class SerialQueue {
 public:
  SerialQueue();
  ~SerialQueue();  // runs every task still queued, then ends the worker
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;
  void post(std::function<void()> task);
  // Waits until every task posted so far has run, or `limit` has passed; true when they all ran.
  // From a task of this queue it cannot wait for itself: false at once.
  bool drain(std::chrono::milliseconds limit);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class App {
 public:
  virtual ~App() = default;
  // Runs the event loop; does not return while the application lives.
  [[noreturn]] virtual void run(std::function<void()> on_event) = 0;
};

struct Options {
  bool automation = false;  // let WebKitWebDriver drive the window
  // Forced on or off (INKORA_GPU=1 / 0); none: chosen from the paces measured on this machine.
  std::optional<bool> hardware_acceleration;
};

class Builder {
 public:
  // Draws the per-start invoke key (16 random bytes, Z85).
  static Builder with_defaults();
  Builder& plugin(std::unique_ptr<Plugin> p);  // replaces a plug-in of the same name
  template <class T>
  Builder& manage(T value) {
    auto r = state_->manage(std::move(value));
    if (!r) pending_error_ = r.error();
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler);
  Builder& options(Options o);
  const std::string& invoke_key() const { return key_; }
  // Builds the event loop, the window and its web view, and sets up the plug-ins.
  Result<std::unique_ptr<App>> build(AppContext context);

 private:
  std::string key_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::shared_ptr<StateMap> state_ = std::make_shared<StateMap>();
  InvokeHandler handler_;
  Options options_;
  std::optional<std::string> pending_error_;
};

// Shell-provided plug-ins that the program adds by name.
std::unique_ptr<Plugin> make_opener_plugin();
std::unique_ptr<Plugin> make_updater_plugin();

}  // namespace inkora::shell
