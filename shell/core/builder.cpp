// The builder and what it wires together before the platform backend takes over.
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "inkora/contract.hpp"
#include "inkora/shell/core.hpp"

namespace inkora::shell {
namespace {

// Plug-in names that would shadow the shell's own modules.
constexpr std::string_view kReservedPluginNames[] = {"core", "inkora"};

// Function-local static holding a copy of the command line; set_process_args fills it and
// with_defaults reads it, so until it is set the options keep their defaults.
std::vector<std::string>& process_args() {
  static std::vector<std::string> args;
  return args;
}

// Draws kInvokeKeyBytes random bytes and returns them Z85-encoded; the raw bytes are wiped from
// the stack once the text form exists.
std::string draw_invoke_key() {
  if (sodium_init() < 0) {
    // Without a random source every key would be guessable; refuse to start the bridge.
    std::fputs("no random source for the invoke key\n", stderr);
    std::abort();
  }
  std::uint8_t bytes[kInvokeKeyBytes];
  randombytes_buf(bytes, sizeof bytes);
  std::string key = z85_encode(bytes);
  sodium_memzero(bytes, sizeof bytes);
  return key;
}

// Forwards the app-facing calls to a ShellCore it holds by reference, so the core must outlive the
// handle. With no backend, folders fall back to platform_folders, run_on_main runs inline,
// open_url fails and the other backend calls do nothing.
class CoreHandle final : public AppHandle {
 public:
  explicit CoreHandle(ShellCore& core) : core_(core) {}
  const AppConfig& config() const override { return core_.context.config; }
  const PackageInfo& package_info() const override { return core_.context.package_info; }
  StateMap& state() override { return *core_.state; }
  Runtime& runtime() override { return core_.runtime; }
  SerialQueue& file_queue() override { return core_.files; }
  Folders folders() const override {
    return core_.backend ? core_.backend->folders() : platform_folders();
  }
  // Linear search returning the first match; Builder::plugin drops earlier plugins of the same
  // name, so names are unique.
  Plugin* plugin(std::string_view name) override {
    for (auto& p : core_.plugins) {
      if (p->name() == name) return p.get();
    }
    return nullptr;
  }
  Result<void> open_url(std::string_view url) override {
    if (!core_.backend) return err("no desktop handler to open the address");
    return core_.backend->open_url(url);
  }
  void run_on_main(std::function<void()> fn) override {
    if (core_.backend) return core_.backend->run_on_main(std::move(fn));
    fn();
  }
  bool automation() const override { return core_.options.automation; }
  void renew_instance_claim() const override {
    if (core_.backend) core_.backend->renew_instance_claim();
  }
  void watch_entry(const std::filesystem::path& dir, std::string name,
                   std::chrono::milliseconds quiet, std::function<void()> changed) const override {
    if (core_.backend) core_.backend->watch_entry(dir, std::move(name), quiet, std::move(changed));
  }
  void call_page(std::string script) const override {
    if (core_.backend) core_.backend->call_page(std::move(script));
  }
  void notes_saved() const override {
    // Posted to the main thread; the lambda captures the core by reference, not a copy.
    if (core_.backend) core_.backend->run_on_main([&core = core_] { core.backend->notes_saved(); });
  }
  void before_close(std::function<void()> check) const override {
    // Only one check is kept: a later call replaces the earlier one.
    core_.before_close = std::move(check);
  }
  // Pending writes are drained and all stdio flushed before _Exit, which skips destructors and
  // atexit handlers.
  void exit(int code) override {
    if (core_.backend) core_.backend->exit(code);
    finish_file_writes(core_);
    std::fflush(nullptr);
    std::_Exit(code);
  }

 private:
  ShellCore& core_;
};

}  // namespace

// Needs both a non-empty data folder and an identifier; a data folder of /home/u/.local/share and
// the identifier notes give /home/u/.local/share/notes.
Result<std::filesystem::path> AppHandle::app_data_dir() const {
  const Folders f = folders();
  if (!f.data || f.data->empty() || config().identifier.empty())
    return err(std::string(contract::kUnknownPath));
  return *f.data / config().identifier;
}

void set_process_args(int argc, char** argv) {
  auto& args = process_args();
  args.assign(argv, argv + argc);
}

// args[0], the program name, is skipped. An unset or empty gpu_env keeps the default; "0" turns
// acceleration off, and any other value, even "no", turns it on.
Options options_from(const std::vector<std::string>& args, const char* gpu_env) {
  Options o;
  // Unknown arguments are ignored: WebKitWebDriver adds flags of its own.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--automation") o.automation = true;
  }
  if (gpu_env != nullptr && *gpu_env != '\0') {
    o.hardware_acceleration = std::strcmp(gpu_env, "0") != 0;
  }
  return o;
}

Builder Builder::with_defaults() {
  Builder b;
  b.key_ = draw_invoke_key();
  // The default handler reports every invoke as not handled.
  b.handler_ = [](Invoke&) { return false; };
  b.options_ = options_from(process_args(), std::getenv("INKORA_GPU"));
  return b;
}

// A null plugin is ignored. A reserved name records only the first such error, which build
// returns. A repeated name replaces the earlier plugin and moves to the end of the list.
Builder& Builder::plugin(std::unique_ptr<Plugin> p) {
  if (!p) return *this;
  const std::string name = p->name();
  for (std::string_view reserved : kReservedPluginNames) {
    if (name == reserved) {
      if (!pending_error_) pending_error_ = "plugin name `" + name + "` is reserved by the shell";
      return *this;
    }
  }
  std::erase_if(plugins_, [&](const std::unique_ptr<Plugin>& q) { return q->name() == name; });
  plugins_.push_back(std::move(p));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::options(Options o) {
  options_ = o;
  return *this;
}

Result<std::unique_ptr<App>> Builder::build(AppContext context) {
  // Checked before anything is moved out of the builder.
  if (pending_error_) return err(*pending_error_);
  auto core = std::make_shared<ShellCore>();
  core->context = std::move(context);
  core->plugins = std::move(plugins_);
  core->state = state_;
  core->handler = std::move(handler_);
  core->options = options_;
  core->key = key_;
  // Made only after every field is set, since both are given the whole core.
  core->modules = make_core_modules(*core);
  core->handle = make_app_handle(*core);
  return build_platform_app(std::move(core));
}

void finish_file_writes(ShellCore& core) {
  // A save still being parsed reaches the file queue first.
  if (core.intake.drain(kExitDrainLimit)) route_parsed_messages(core);
  if (!core.files.drain(kExitDrainLimit))
    std::fputs("inkora: gave up waiting for the board to be written\n", stderr);
}

std::shared_ptr<AppHandle> make_app_handle(ShellCore& core) {
  return std::make_shared<CoreHandle>(core);
}

// Plugins are set up in list order, those without an entry in the config getting an empty Json;
// the first failure stops the loop, so later plugins are left unset. core.handle must already
// exist.
Result<void> setup_plugins(ShellCore& core) {
  for (auto& p : core.plugins) {
    const auto entry = core.context.config.plugins.find(p->name());
    const Json config = entry == core.context.config.plugins.end() ? Json() : entry->second;
    if (auto r = p->setup(*core.handle, config); !r) {
      return err("plugin " + p->name() + " failed to set up: " + r.error());
    }
  }
  return {};
}

}  // namespace inkora::shell
