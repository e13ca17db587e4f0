// The shell's own modules that the page reaches through the permission check: the window
// module's fullscreen pair and the application module's identity getters. Every other command
// that the tables admit for them answers "Command … not found".
#include "inkora/shell/core.hpp"

namespace inkora::shell {
namespace {

class WindowModule final : public Plugin {
 public:
  explicit WindowModule(ShellCore& core) : core_(core) {}
  std::string name() const override { return "window"; }

  bool handle(std::string_view command, Invoke& invoke) override {
    if (command == "is_fullscreen") {
      is_fullscreen(invoke);
      return true;
    }
    if (command == "set_fullscreen") {
      set_fullscreen(invoke);
      return true;
    }
    return false;
  }

 private:
  void is_fullscreen(Invoke& invoke) {
    auto label = invoke.string_arg("label");
    if (!label) return invoke.responder.reject(label.error());
    if (!core_.backend) return invoke.responder.reject(std::string(kWindowNotFound));
    auto state = core_.backend->is_fullscreen(label.value());
    if (!state) return invoke.responder.reject(state.error());
    invoke.responder.resolve(state.value() ? "true" : "false");
  }

  void set_fullscreen(Invoke& invoke) {
    auto label = invoke.string_arg("label");
    if (!label) return invoke.responder.reject(label.error());
    auto value = invoke.bool_arg("value");
    if (!value) return invoke.responder.reject(value.error());
    if (!core_.backend) return invoke.responder.reject(std::string(kWindowNotFound));
    // Answered once the window is in the new state, so the page's next query sees it.
    Responder responder = invoke.responder;
    auto asked = core_.backend->set_fullscreen(label.value(), value.value(),
                                               [responder] { responder.resolve("null"); });
    if (!asked) responder.reject(asked.error());
  }

  ShellCore& core_;
};

class AppModule final : public Plugin {
 public:
  explicit AppModule(ShellCore& core) : core_(core) {}
  std::string name() const override { return "app"; }

  bool handle(std::string_view command, Invoke& invoke) override {
    const AppConfig& config = core_.context.config;
    if (command == "version") return answer(invoke, version_text());
    if (command == "name") return answer(invoke, config.product_name);
    if (command == "identifier") return answer(invoke, config.identifier);
    return false;
  }

 private:
  static bool answer(Invoke& invoke, const std::string& text) {
    invoke.responder.resolve(Json(text).dump());
    return true;
  }

  // The parsed version, written back as text: "0.4.0", with its pre-release part if any.
  std::string version_text() const {
    const Version& v = core_.context.package_info.version;
    std::string text =
        std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    if (!v.pre.empty()) text += "-" + v.pre;
    return text;
  }

  ShellCore& core_;
};

}  // namespace

std::vector<std::unique_ptr<Plugin>> make_core_modules(ShellCore& core) {
  std::vector<std::unique_ptr<Plugin>> modules;
  modules.push_back(std::make_unique<WindowModule>(core));
  modules.push_back(std::make_unique<AppModule>(core));
  modules.push_back(make_input_module(core));
  return modules;
}

}  // namespace inkora::shell
