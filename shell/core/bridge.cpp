// The command bridge's native end: message check, routing, and the rules for serving pages.
#include <sodium.h>

#include <exception>

#include "inkora/shell/core.hpp"

namespace inkora::shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

Error not_found(std::string_view name) {
  return err("Command " + std::string(name) + " not found");
}

Error not_allowed(std::string_view name) {
  return err("Command " + std::string(name) + " not allowed by ACL");
}

bool key_matches(std::string_view sent, std::string_view key) {
  // Length is no secret; the bytes are compared in constant time.
  return sent.size() == key.size() && !key.empty() &&
         sodium_memcmp(sent.data(), key.data(), key.size()) == 0;
}

Plugin* find_module(ShellCore& core, std::string_view module) {
  // The shell's own modules first: no plug-in can stand in for them.
  for (auto* list : {&core.modules, &core.plugins}) {
    for (auto& p : *list) {
      if (p->name() == module) return p.get();
    }
  }
  return nullptr;
}

void route_plugin(ShellCore& core, Invoke& invoke) {
  const std::string_view rest = std::string_view(invoke.name).substr(kPluginPrefix.size());
  const std::size_t bar = rest.find('|');
  const std::string_view module = bar == std::string_view::npos ? rest : rest.substr(0, bar);

  Result<std::vector<const ResolvedCommand*>> access = not_allowed(invoke.name);
  {
    std::lock_guard lock(core.authority_mutex);
    if (core.context.authority) {
      access = core.context.authority->check_access(invoke.name, invoke.origin);
      // The first selected entry is the call's resolved permission and the scope values of
      // all of them bind it; both copied while locked.
      if (access) {
        invoke.acl = *access.value().front();
        invoke.scope = core.context.authority->call_scope(access.value(), module);
      }
    }
  }
  if (!access) return invoke.responder.reject(access.error());

  if (bar == std::string_view::npos) return invoke.responder.reject(not_found(invoke.name).message);
  const std::string_view command = rest.substr(bar + 1);
  if (Plugin* plugin = find_module(core, module); plugin && plugin->handle(command, invoke)) return;
  invoke.responder.reject(not_found(invoke.name).message);
}

}  // namespace

Result<BridgeMessage> parse_bridge_message(std::string_view body, std::string_view key) {
  Json message = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return err("invoke refused: malformed message");
  const auto sent = message.find("key");
  if (sent == message.end() || !sent->is_string() ||
      !key_matches(sent->get_ref<const std::string&>(), key)) {
    return err("invoke refused: wrong invoke key");
  }
  const auto name = message.find("name");
  if (name == message.end() || !name->is_string()) return err("invoke refused: no command name");
  BridgeMessage out{name->get<std::string>(), Json::object()};
  if (const auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) return err("invoke refused: arguments must be an object");
    out.args = std::move(*args);
  }
  return out;
}

void route_invoke(ShellCore& core, BridgeMessage message, InvokeOrigin origin,
                  Responder responder) {
  Invoke invoke;
  invoke.name = std::move(message.name);
  invoke.args = std::move(message.args);
  invoke.responder = responder;
  invoke.app = core.handle;
  invoke.origin = std::move(origin);
  const std::string name = invoke.name;
  // Commands run under C callbacks of the platform; nothing may unwind through those.
  try {
    if (name.starts_with(kPluginPrefix)) return route_plugin(core, invoke);
    if (!invoke.origin.local) return responder.reject(not_allowed(name).message);
    const bool handled = core.handler && core.handler(invoke);
    if (!handled) responder.reject(not_found(name).message);
  } catch (const std::exception& e) {
    responder.reject(std::string("command ") + name + " failed: " + e.what());
  }
}

void receive_message(ShellCore& core, std::shared_ptr<const char> text, std::size_t size,
                     InvokeOrigin origin, Responder responder) {
  if (core.intake_ahead == 0 && size < kOffThreadMessageBytes) {
    auto message = parse_bridge_message(std::string_view(text.get(), size), core.key);
    text.reset();
    if (!message) return responder.reject(message.error());
    return route_invoke(core, std::move(message.value()), std::move(origin), std::move(responder));
  }
  // Everything behind a long message goes this way too, so that none overtakes it.
  ++core.intake_ahead;
  core.intake.post([&core, text = std::move(text), size, origin = std::move(origin),
                    responder = std::move(responder)]() mutable {
    auto message = parse_bridge_message(std::string_view(text.get(), size), core.key);
    text.reset();
    {
      std::lock_guard lock(core.intake_mutex);
      core.intake_parsed.push_back([&core, message = std::move(message), origin = std::move(origin),
                                    responder = std::move(responder)]() mutable {
        if (!message) return responder.reject(message.error());
        route_invoke(core, std::move(message.value()), std::move(origin), std::move(responder));
      });
    }
    core.handle->run_on_main([&core] { route_parsed_messages(core); });
  });
}

void route_parsed_messages(ShellCore& core) {
  for (;;) {
    std::function<void()> route;
    {
      std::lock_guard lock(core.intake_mutex);
      if (core.intake_parsed.empty()) return;
      route = std::move(core.intake_parsed.front());
      core.intake_parsed.pop_front();
    }
    --core.intake_ahead;
    route();
  }
}

std::string bridge_script(std::string_view key, std::string_view window_label) {
  const std::string k = Json(std::string(key)).dump();
  const std::string label = Json(std::string(window_label)).dump();
  const std::string handler = Json(std::string(kBridgeHandler)).dump();
  return "(() => {\n"
         "  const handler = window.webkit.messageHandlers[" +
         handler +
         "];\n"
         "  const key = " +
         k +
         ";\n"
         "  const settle = (mark, text) => {\n"
         "    const body = JSON.parse(text);\n"
         "    if (mark === \"r\") return body;\n"
         "    throw body;\n"
         "  };\n"
         "  const invoke = (name, args) =>\n"
         "    handler.postMessage(JSON.stringify({ key, name, args: args ?? {} })).then((reply) "
         "=>\n"
         "      reply[0] === \"b\"\n"
         "        ? fetch(" +
         Json(std::string(kAppOrigin) + std::string(kStreamedAnswerPath)).dump() +
         " + reply.slice(1))\n"
         "            .then((r) => r.text())\n"
         "            .then((text) => settle(\"r\", text))\n"
         "        : settle(reply[0], reply.slice(1)));\n"
         "  Object.defineProperty(window, \"__INKORA__\", {\n"
         "    value: Object.freeze({ invoke, windowLabel: " +
         label +
         " }),\n"
         "  });\n"
         "})();\n";
}

bool is_app_url(std::string_view url) {
  if (!url.starts_with(kAppOrigin)) return false;
  const std::string_view rest = url.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/';
}

std::string page_csp(std::string_view configured, const std::vector<std::string>& hashes) {
  std::string csp(configured);
  if (!csp.empty()) csp += "; ";
  csp += "script-src 'self'";
  for (const auto& h : hashes) {
    csp += ' ';
    csp += h;
  }
  return csp;
}

std::string content_type_for(std::string_view path) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
  };
  for (const auto& t : kTypes) {
    if (path.ends_with(t.ext)) return std::string(t.type);
  }
  return "application/octet-stream";
}

bool is_html_path(std::string_view path) { return path.ends_with(".html"); }

}  // namespace inkora::shell
