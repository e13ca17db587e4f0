// The opener plug-in: opens addresses in the desktop's handler, only where its scope admits them,
// and brings the page script that sends links meant for a new view to it.
#include "inkora/shell/core.hpp"

namespace inkora::shell {
namespace {

// The key of a scope value that holds an address pattern.
constexpr std::string_view kUrlKey = "url";

bool any_url_matches(const std::vector<Json>& values, std::string_view url) {
  for (const Json& v : values) {
    if (!v.is_object()) continue;
    const auto pattern = v.find(kUrlKey);
    if (pattern == v.end() || !pattern->is_string()) continue;
    if (wildcard_match(pattern->get_ref<const std::string&>(), url)) return true;
  }
  return false;
}

class OpenerPlugin final : public Plugin {
 public:
  std::string name() const override { return "opener"; }
  std::string init_script() const override { return opener_script(); }

  bool handle(std::string_view command, Invoke& invoke) override {
    if (command != "open_url") return false;
    auto url = invoke.string_arg("url");
    if (!url) {
      invoke.responder.reject(url.error());
      return true;
    }
    // Judged on the address exactly as sent: a denied pattern wins, then an allowed one admits.
    const std::string& address = url.value();
    if (any_url_matches(invoke.scope.deny, address) ||
        !any_url_matches(invoke.scope.allow, address)) {
      invoke.responder.reject("Not allowed to open url " + address);
      return true;
    }
    if (!invoke.app) {
      invoke.responder.reject("no desktop handler to open the address");
      return true;
    }
    auto opened = invoke.app->open_url(address);
    if (!opened) {
      invoke.responder.reject(opened.error());
    } else {
      invoke.responder.resolve("null");
    }
    return true;
  }
};

}  // namespace

std::string opener_script() {
  // Runs after the page's own handlers (bubble phase on window), so a click the page handled
  // stays the page's.
  return R"JS((() => {
  const SCHEMES = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const link = e.composedPath().find((n) => n instanceof HTMLAnchorElement && n.href);
    if (!link) return;
    const target = link.target || document.querySelector("base[target]")?.target || "";
    if (target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!SCHEMES.includes(url.protocol)) return;
    e.preventDefault();
    window.__INKORA__?.invoke("plugin:opener|open_url", { url: link.href }).catch((err) => {
      console.warn("open_url:", err);
    });
  });
})();
)JS";
}

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace inkora::shell
