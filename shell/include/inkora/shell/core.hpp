// The shell's platform-neutral machinery shared by the builder and the platform backends:
// the bridge message, invoke routing, page serving rules and the backend interface.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The shell's answer for a window label that names no window.
inline constexpr std::string_view kWindowNotFound = "window not found";

// Z85 (ZeroMQ RFC 32); the input length must be a multiple of 4.
std::string z85_encode(std::span<const std::uint8_t> bytes);

// The platform parts the core calls back into.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual void run_on_main(std::function<void()> fn) = 0;
  [[noreturn]] virtual void exit(int code) = 0;
  virtual Folders folders() const = 0;
  // The window of `label`, on the UI thread; "window not found" for a label without one.
  virtual Result<bool> is_fullscreen(std::string_view label) {
    (void)label;
    return err(std::string(kWindowNotFound));
  }
  // Asks for fullscreen on or off; `settled` runs on the UI thread once the window reports the
  // state, or after a bounded wait when the window manager never does.
  virtual Result<void> set_fullscreen(std::string_view label, bool value,
                                      std::function<void()> settled) {
    (void)label, (void)value, (void)settled;
    return err(std::string(kWindowNotFound));
  }
  // The desktop's handler for the address's scheme.
  virtual Result<void> open_url(std::string_view url) {
    (void)url;
    return err("no desktop handler to open the address");
  }
  // AppHandle::renew_instance_claim; from any thread.
  virtual void renew_instance_claim() {}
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
  std::deque<std::function<void()>> intake_parsed;  // their routing, in the order they came
  std::mutex authority_mutex;                       // guards reads of context.authority
  Backend* backend = nullptr;
  std::shared_ptr<AppHandle> handle;  // made by make_app_handle
};

// Waits (up to kExitDrainLimit) for the file writes already accepted; every way out of a running
// app passes here first.
void finish_file_writes(ShellCore& core);

// The handle command bodies see; it refers to `core`, which outlives it.
std::shared_ptr<AppHandle> make_app_handle(ShellCore& core);

// The shell's own modules reached as "plugin:window|…" and "plugin:app|…"; they refer to `core`.
std::vector<std::unique_ptr<Plugin>> make_core_modules(ShellCore& core);

// The opener plug-in's page script: hands link clicks meant for a new view to open_url.
std::string opener_script();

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
// routed in the order they came. `text` is the message's JSON text; it is released once parsed.
void receive_message(ShellCore& core, std::shared_ptr<const char> text, std::size_t size,
                     InvokeOrigin origin, Responder responder);

// On the UI thread: routes the messages the intake has parsed, in the order they came. The
// intake asks for this itself; the app's way out calls it once more after the last parse.
void route_parsed_messages(ShellCore& core);

// Routes one invoke: "plugin:" names through the permission check to their plug-in, the
// program's own commands to the handler (own pages only); answers the not-found and ACL errors.
void route_invoke(ShellCore& core, BridgeMessage message, InvokeOrigin origin, Responder responder);

// The script injected at document start into the top frame: defines window.__INKORA__.
std::string bridge_script(std::string_view key, std::string_view window_label);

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
