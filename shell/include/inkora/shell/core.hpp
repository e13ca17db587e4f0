// The shell's platform-neutral machinery shared by the builder and the platform backends:
// the bridge message, invoke routing, page serving rules and the backend interface.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inkora/shell/json_text.hpp"
#include "inkora/shell/pointer_trail.hpp"
#include "inkora/shell/shell.hpp"

namespace inkora::shell {

// The app's own origin; pages elsewhere count as remote.
inline constexpr std::string_view kAppScheme = "inkora";
inline constexpr std::string_view kAppOrigin = "inkora://localhost";
// Where the bridge fetches an answer too large for a script message: this path, then its token.
inline constexpr std::string_view kStreamedAnswerPath = "/__answer/";
// Name of the script message handler the bridge posts to.
inline constexpr std::string_view kBridgeHandler = "inkora";
// Bytes of randomness in the per-start invoke key (Z85 makes 20 characters of them).
inline constexpr std::size_t kInvokeKeyBytes = 16;
// Worker threads of the asynchronous runtime; commands there wait on the network, not the CPU.
inline constexpr unsigned kRuntimeThreads = 4;
// How long a closing app waits for the board and picture writes it has accepted. A 100 MB board
// reaches even a slow SD card well within it; only a disk that hangs (a lost network home) is
// given up on, so the process cannot linger unseen for good.
inline constexpr std::chrono::milliseconds kExitDrainLimit{30000};

// A bridge message this long is parsed on a worker, not the UI thread: the message of a 20 MB
// save takes the JSON reader hundreds of milliseconds. Shorter ones (every other command) are
// parsed at once, unless a long one is still ahead of them.
inline constexpr std::size_t kOffThreadMessageBytes = 256 * 1024;

// A message with an argument text longer than this (a save, a picture) crosses as the bodies of
// POST requests to kPostPath of the app's own origin instead of as one script message: WebKit
// hands a script message over on the UI thread with several copies of it (a 27 MB save held the
// window for over half a second), and a body is encoded once by the page and read by the host
// off the UI thread.
inline constexpr std::size_t kLongTextChars = 512 * 1024;
// Each request names its part in kPostHeader (URI-escaped JSON {"key", "id", "seq", "end"}, the
// first also "name", "args" without the text, "text", the text's key, and "chars", the text's
// length in UTF-16 units); the parts' bodies joined are the text. A part that is not the last is
// answered with null. A message posted whole names no "args" or "text": its bodies are the JSON
// of its arguments (the bridge posts every invoke so while one it posted is unanswered, so that
// none overtakes it, and a message with several long texts).
inline constexpr std::string_view kPostPath = "/__invoke";
inline constexpr std::string_view kPostHeader = "X-Inkora-Invoke";
// Characters of text in one body: encoding it costs the page about a millisecond, well inside a
// frame, and a 100 MB board takes a few dozen requests.
inline constexpr std::size_t kPostChars = std::size_t{2} << 20;
// The longest header the host reads: the small arguments besides the text.
inline constexpr std::size_t kPostHeaderMaxBytes = 64 * 1024;
// The most the host holds of one posted message: five times the largest board the app is asked
// to open (100 MB), with its escaping; a longer one is refused and its remaining bodies unread.
inline constexpr std::size_t kPostedMessageMaxBytes = std::size_t{512} << 20;
// A UTF-16 unit of the page's text is at most this many bytes of UTF-8: the room the host
// reserves for a text of declared length, so that it never grows (and copies) while read.
inline constexpr std::size_t kUtf8BytesPerUnit = 3;
// The parameter of the function the host wraps the bridge's script in; it holds the settings
// above that the page needs (shell/js/bridge-page.ts reads it under this name).
inline constexpr std::string_view kBridgeSettingsName = "inkoraBridgeSettings";

// A large answer waits under a random token until the page fetches it. The page fetches it as
// soon as it has the token; a page that reloads or navigates first never will, so what waits is
// dropped when the page that asked is gone, after this long, and oldest first beyond the bytes
// below (room for a few answers of the largest board).
inline constexpr std::chrono::milliseconds kHeldAnswerLimit{60000};
inline constexpr std::size_t kHeldAnswersMaxBytes = std::size_t{512} << 20;

// The shell's answer for a window label that names no window.
inline constexpr std::string_view kWindowNotFound = "window not found";

// Z85 (ZeroMQ RFC 32); the input length must be a multiple of 4.
std::string z85_encode(std::span<const std::uint8_t> bytes);

// The platform parts the core and the page's life (PageLife) call back into. Every hook is the
// platform's to answer: a backend without a window says so itself.
class Backend {
 public:
  using Clock = std::chrono::steady_clock;
  using Timer = std::uint64_t;  // 0 names no timer

  virtual ~Backend() = default;
  virtual void run_on_main(std::function<void()> fn) = 0;
  [[noreturn]] virtual void exit(int code) = 0;
  virtual Folders folders() const = 0;
  // The window of `label`, on the UI thread; "window not found" for a label without one.
  virtual Result<bool> is_fullscreen(std::string_view label) = 0;
  // Asks for fullscreen on or off; `settled` runs on the UI thread once the window reports the
  // state, or after a bounded wait when the window manager never does.
  virtual Result<void> set_fullscreen(std::string_view label, bool value,
                                      std::function<void()> settled) = 0;
  // The desktop's handler for the address's scheme.
  virtual Result<void> open_url(std::string_view url) = 0;
  // AppHandle::renew_instance_claim; from any thread.
  virtual void renew_instance_claim() = 0;
  // AppHandle::watch_entry and AppHandle::call_page; UI thread only.
  virtual void watch_entry(const std::filesystem::path& dir, std::string name,
                           std::chrono::milliseconds quiet, std::function<void()> changed) = 0;
  virtual void call_page(std::string script) = 0;
  // AppHandle::notes_saved; UI thread only.
  virtual void notes_saved() = 0;

  // What the page's life asks of the window; UI thread only.
  // Runs `script` as the body of an async function in the page; `done` gets its value when it
  // is a string, nothing when it is not or the script failed. `done` runs exactly once.
  virtual void evaluate(std::string_view script,
                        std::function<void(std::optional<std::string>)> done) = 0;
  virtual void load(const std::string& url) = 0;
  // Asks whether to close though the notes are not saved (`reason`); `answered(true)` for
  // "Close anyway", false for "Keep open" or a question closed by itself.
  virtual void ask_to_close(const std::string& reason,
                            std::function<void(bool close)> answered) = 0;
  virtual void present_question() = 0;
  // Takes the open question away without an answer.
  virtual void dismiss_question() = 0;
  // Runs `due` once after `after`, unless cancelled first; never gives 0.
  virtual Timer arm_timer(std::chrono::milliseconds after, std::function<void()> due) = 0;
  virtual void cancel_timer(Timer timer) = 0;
  virtual Clock::time_point now() const = 0;
  // Destroys the window, which ends the event loop.
  virtual void close_window() = 0;
  // What else the host keeps for the page that went (a half-sent message) goes with it.
  virtual void drop_page_state() = 0;
  // Ends the view's web process, which may be stuck starting; the view reports it gone.
  virtual void end_web_process() = 0;
};

// A message arriving as POST bodies: its name and small arguments, and the text read so far.
// Made on the UI thread; after that only the intake's worker touches it.
struct PostedMessage {
  std::string name;
  Json args;
  std::string text_key;
  bool whole = false;  // the text is the JSON of all the arguments
  std::string text;
  std::size_t limit = kPostedMessageMaxBytes;
  std::size_t room = 0;  // bytes reserved for the text before its first body is read
  std::string error;     // the first failure; written before `failed` is set
  // Set by the worker when the message is given up; the UI thread then refuses its later parts
  // without handing their bodies to the worker.
  std::atomic<bool> failed{false};
};

// Which message the POSTs of the page now belong to. UI thread only.
struct PostIntake {
  bool open = false;
  std::int64_t id = 0;
  std::int64_t next_seq = 0;
  std::shared_ptr<PostedMessage> message;
};

// Appends one request's body to `into`, at most `limit` bytes in all, without growing `into`
// past its room while the room lasts; on the intake's worker.
using BodyReader = std::function<Result<void>(std::string& into, std::size_t limit)>;
// Gives the reader of a request's body, on the UI thread; called only for a post that is taken,
// as the platform may copy the body when it is first asked for it.
using BodyOpener = std::function<BodyReader()>;

// Answers waiting for the page to fetch them by token, each at most once.
class HeldAnswers {
 public:
  using Clock = std::chrono::steady_clock;
  explicit HeldAnswers(std::size_t max_bytes = kHeldAnswersMaxBytes) : max_bytes_(max_bytes) {}
  struct Answer {
    std::string body;
    bool text = false;  // the answer's string itself, not JSON
  };
  // Keeps `body` until `now` + kHeldAnswerLimit; drops the oldest held while the bytes would pass
  // the bound (the new answer is always kept). Gives its token.
  std::string keep(Answer answer, Clock::time_point now);
  // The answer under `token`, handed over once; nothing for an unknown, taken or expired token.
  std::optional<Answer> take(std::string_view token, Clock::time_point now);
  void drop_expired(Clock::time_point now);
  void clear();
  std::optional<Clock::time_point> next_expiry() const;
  std::size_t count() const { return held_.size(); }
  std::size_t bytes() const { return bytes_; }

 private:
  struct Held {
    std::string token;
    Answer answer;
    Clock::time_point until;
  };
  std::size_t max_bytes_;
  std::deque<Held> held_;  // oldest first
  std::size_t bytes_ = 0;
};

// Everything a built application holds besides its platform objects. Lives until the process ends.
struct ShellCore {
  AppContext context;
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::vector<std::unique_ptr<Plugin>> modules;  // the shell's own: window, app
  std::shared_ptr<StateMap> state = std::make_shared<StateMap>();
  InvokeHandler handler;
  Options options;
  std::string key;
  Runtime runtime{kRuntimeThreads};
  SerialQueue files;             // AppHandle::file_queue
  SerialQueue intake;            // parses long bridge messages
  std::size_t intake_ahead = 0;  // messages handed to the intake, not yet routed; UI thread only
  std::mutex intake_mutex;       // guards intake_parsed
  std::deque<std::function<void()>> intake_parsed;    // their routing, in the order they came
  PostIntake posts;                                   // a message arriving as POST bodies
  std::size_t posted_limit = kPostedMessageMaxBytes;  // lower in tests
  std::mutex authority_mutex;                         // guards reads of context.authority
  Backend* backend = nullptr;
  // AppHandle::before_close; the backend runs it as a close begins. UI thread only.
  std::function<void()> before_close;
  std::shared_ptr<AppHandle> handle;  // made by make_app_handle
  PointerTrail pointer_trail;         // the window's hook writes it, "plugin:input|…" reads it
};

// Waits (up to kExitDrainLimit) for the file writes already accepted; every way out of a running
// app passes here first.
void finish_file_writes(ShellCore& core);

// The handle command bodies see; it refers to `core`, which outlives it.
std::shared_ptr<AppHandle> make_app_handle(ShellCore& core);

// The shell's own modules reached as "plugin:window|…" and "plugin:app|…"; they refer to `core`.
std::vector<std::unique_ptr<Plugin>> make_core_modules(ShellCore& core);

// "plugin:input|pointer_trail": the pointer trail's recent presses; refers to `core`.
std::unique_ptr<Plugin> make_input_module(ShellCore& core);

// Runs each plug-in's setup with its entry of the configuration's plug-in settings.
Result<void> setup_plugins(ShellCore& core);

// A bridge message that carried the right key.
struct BridgeMessage {
  std::string name;
  Json args;
};
// Parses the JSON text the bridge script posts; refuses a missing or wrong key.
Result<BridgeMessage> parse_bridge_message(std::string_view body, std::string_view key);

// Takes one message the bridge script posted, on the UI thread, and routes it there; messages are
// routed in the order they came. `text` is the message's JSON text, released once parsed.
void receive_message(ShellCore& core, std::shared_ptr<const char> text, std::size_t size,
                     InvokeOrigin origin, Responder responder);

// Takes one POST of a message's long text, on the UI thread: `header` is kPostHeader's value
// unescaped, `open` gives the body's reader. Refused without the key, from another page, out of
// order or once the message is given up, all before `open` is called; the parts are read in the
// order they came, and the whole message is routed in order with the messages around it once its
// last part is read.
void receive_post(ShellCore& core, std::string_view header, BodyOpener open, InvokeOrigin origin,
                  Responder responder);

// The page that posted is gone (reloaded, navigated, crashed): a half-sent message is dropped.
// UI thread only.
void drop_pieces(ShellCore& core);

// On the UI thread: routes the messages the intake has parsed, in the order they came. The
// intake asks for this itself; the app's way out calls it once more after the last parse.
void route_parsed_messages(ShellCore& core);

// Routes one invoke: "plugin:" names through the permission check to their plug-in, the
// program's own commands to the handler (own pages only); answers the not-found and ACL errors.
void route_invoke(ShellCore& core, BridgeMessage message, InvokeOrigin origin, Responder responder);

// The script injected at document start into the top frame, which defines window.__INKORA__:
// `source` (the built shell/js/bridge-page.ts) given the settings it reads.
std::string bridge_script(std::string_view source, std::string_view key,
                          std::string_view window_label);

// True for addresses of the app's own origin.
bool is_app_url(std::string_view url);
// The Content-Security-Policy header of an HTML page: the configured policy with script-src
// holding 'self' and the page's script hashes.
std::string page_csp(std::string_view configured, const std::vector<std::string>& hashes);
// Content type by file extension.
std::string content_type_for(std::string_view path);
bool is_html_path(std::string_view path);

// The platform's user folders (linux/folders.cpp).
Folders platform_folders();
// The desktop's default handler for the address's scheme (linux/open_url.cpp).
Result<void> platform_open_url(std::string_view url);

// The XDG rules for the user folders, from what the platform reports: the data root is
// XDG_DATA_HOME only when it is absolute, else <home>/.local/share; each of Pictures, Documents
// and Downloads is the named folder when it exists, else <home>/Pictures, <home>/Documents or
// <home>/Downloads when that exists (a machine without a user-dirs file names none).
struct FolderFacts {
  const char* data_home = nullptr;  // XDG_DATA_HOME as set, or null
  std::filesystem::path home;
  const char* pictures = nullptr;  // as the platform names them, or null
  const char* documents = nullptr;
  const char* downloads = nullptr;
};
Folders xdg_folders(const FolderFacts& facts);

// Creates the platform application: event loop, window, web view, bridge. Sets core->backend.
Result<std::unique_ptr<App>> build_platform_app(std::shared_ptr<ShellCore> core);

// Command-line arguments as main() got them; the builder's defaults read them.
void set_process_args(int argc, char** argv);
// The options the defaults choose from the arguments and the environment.
Options options_from(const std::vector<std::string>& args, const char* gpu_env);

}  // namespace inkora::shell
