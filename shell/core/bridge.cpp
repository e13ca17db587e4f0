// The command bridge's native end: message check, routing, and the rules for serving pages.
#include <sodium.h>

#include <algorithm>
#include <exception>
#include <utility>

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

// What went wrong with a command's data, in words rather than the JSON library's own.
std::string plain_json_failure(const Json::exception& e) {
  // The library's numbers: 1xx reading, 3xx types, 4xx ranges; 316 is text that is no UTF-8.
  constexpr int kNotUtf8 = 316;
  if (e.id == kNotUtf8) return "a text in its data is not valid UTF-8";
  if (e.id >= 100 && e.id < 200) return "its data is not valid JSON";
  if (e.id >= 300 && e.id < 400) return "a value in its data has the wrong type";
  if (e.id >= 400 && e.id < 500) return "a value in its data is out of range";
  return "its data could not be used";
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
  if (!nesting_within(body, kMaxMessageDepth)) return err("invoke refused: malformed message");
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
  } catch (const Json::exception& e) {
    responder.reject("command " + name + " failed: " + plain_json_failure(e));
  } catch (const std::exception& e) {
    responder.reject(std::string("command ") + name + " failed: " + e.what());
  }
}

namespace {

// Parses on the intake's worker and routes on the UI thread, in the order messages came; every
// message behind one handed over here goes the same way, so that none overtakes it.
void parse_on_intake(ShellCore& core, std::function<Result<BridgeMessage>()> parse,
                     InvokeOrigin origin, Responder responder) {
  ++core.intake_ahead;
  core.intake.post([&core, parse = std::move(parse), origin = std::move(origin),
                    responder = std::move(responder)]() mutable {
    auto message = parse();
    parse = nullptr;  // the text it held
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

struct PartHeader {
  std::int64_t id = 0;
  std::int64_t seq = 0;
  bool end = false;
};

const Json* member(const Json& object, const char* name) {
  const auto it = object.is_object() ? object.find(name) : object.end();
  return it == object.end() ? nullptr : &*it;
}

// The place in its message of a post, from its header; refused without the right key first, as
// a part without it changes nothing, not even a message half sent.
Result<PartHeader> read_part_header(const Json& header, std::string_view key) {
  const Json* sent = member(header, "key");
  if (sent == nullptr || !sent->is_string() ||
      !key_matches(sent->get_ref<const std::string&>(), key)) {
    return err("invoke refused: wrong invoke key");
  }
  const Json* id = member(header, "id");
  const Json* seq = member(header, "seq");
  const Json* end = member(header, "end");
  if (id == nullptr || !id->is_number_integer() || seq == nullptr || !seq->is_number_integer() ||
      end == nullptr || !end->is_boolean()) {
    return err("invoke refused: malformed post");
  }
  return PartHeader{id->get<std::int64_t>(), seq->get<std::int64_t>(), end->get<bool>()};
}

// The message a first post opens: its name, small arguments and the room its text needs.
Result<std::shared_ptr<PostedMessage>> open_message(const Json& head, std::size_t limit) {
  const Json* name = member(head, "name");
  const Json* args = member(head, "args");
  const Json* text = member(head, "text");
  const Json* chars = member(head, "chars");
  // With "text", the bodies are that argument's text and "args" the others; without, the
  // bodies are the JSON of all the arguments.
  const bool whole = text == nullptr && args == nullptr;
  if (name == nullptr || !name->is_string() ||
      (!whole &&
       (args == nullptr || !args->is_object() || text == nullptr || !text->is_string())) ||
      (chars != nullptr && !chars->is_number_unsigned())) {
    return err("invoke refused: malformed post");
  }
  auto message = std::make_shared<PostedMessage>();
  message->name = name->get<std::string>();
  message->whole = whole;
  if (!whole) {
    message->args = *args;
    message->text_key = text->get<std::string>();
  }
  message->limit = limit;
  if (chars != nullptr) {
    // Each UTF-16 unit is at least one byte of UTF-8 and at most three.
    const auto declared = chars->get<std::uint64_t>();
    if (declared > limit) return err("invoke refused: message too large");
    message->room = std::min<std::uint64_t>(declared * kUtf8BytesPerUnit, limit);
  }
  return message;
}

}  // namespace

void drop_pieces(ShellCore& core) { core.posts = PostIntake{}; }

void receive_post(ShellCore& core, std::string_view header, BodyOpener open, InvokeOrigin origin,
                  Responder responder) {
  if (!origin.local) return responder.reject("invoke refused: posts only from the app's pages");
  if (header.size() > kPostHeaderMaxBytes || !nesting_within(header, kMaxMessageDepth)) {
    return responder.reject("invoke refused: malformed post");
  }
  const Json head = Json::parse(header, nullptr, /*allow_exceptions=*/false);
  const auto read_head = read_part_header(head, core.key);
  if (!read_head) return responder.reject(read_head.error());
  const PartHeader h = read_head.value();
  PostIntake& in = core.posts;
  const std::int64_t n = h.seq;
  if (n == 0) {
    in = PostIntake{};  // a new message: whatever was left unfinished is given up
    auto opened = open_message(head, core.posted_limit);
    if (!opened) return responder.reject(opened.error());
    in.open = true;
    in.id = h.id;
    in.message = std::move(opened.value());
  } else if (!in.open || h.id != in.id || n != in.next_seq) {
    in = PostIntake{};
    return responder.reject("invoke refused: post out of order");
  } else if (in.message->failed.load(std::memory_order_acquire)) {
    // The worker gave the message up (past the cap, a body it could not read): the parts still
    // coming are refused unread, and WebKit lets go of their bodies now.
    const std::string why = in.message->error;
    in = PostIntake{};
    return responder.reject(why);
  }
  in.next_seq = n + 1;
  std::shared_ptr<PostedMessage> message = in.message;
  // Read on the intake's worker, in the order the parts came: each goes onto the text as it is.
  const auto take = [message, read = open()]() mutable {
    if (!message->failed.load(std::memory_order_relaxed)) {
      if (message->text.capacity() < message->room) message->text.reserve(message->room);
      if (auto r = read(message->text, message->limit); !r) {
        message->error = r.error();
        std::string().swap(message->text);
        message->failed.store(true, std::memory_order_release);
      }
    }
    read = nullptr;  // the request's body
  };
  if (!h.end) {
    core.intake.post([take = std::move(take), message, responder = std::move(responder)]() mutable {
      take();
      if (message->failed.load(std::memory_order_relaxed)) return responder.reject(message->error);
      responder.resolve("null");
    });
    return;
  }
  in = PostIntake{};
  parse_on_intake(
      core,
      [take = std::move(take), message]() mutable -> Result<BridgeMessage> {
        take();
        if (message->failed.load(std::memory_order_relaxed)) return err(message->error);
        BridgeMessage out{std::move(message->name), std::move(message->args)};
        if (!message->whole) {
          out.args[message->text_key] = Json(std::move(message->text));
          return out;
        }
        if (!nesting_within(message->text, kMaxMessageDepth)) {
          return err("invoke refused: malformed message");
        }
        Json args = Json::parse(message->text, nullptr, /*allow_exceptions=*/false);
        std::string().swap(message->text);
        if (args.is_null()) args = Json::object();
        if (!args.is_object()) return err("invoke refused: arguments must be an object");
        out.args = std::move(args);
        return out;
      },
      std::move(origin), std::move(responder));
}

void receive_message(ShellCore& core, std::shared_ptr<const char> text, std::size_t size,
                     InvokeOrigin origin, Responder responder) {
  if (core.intake_ahead == 0 && size < kOffThreadMessageBytes) {
    auto message = parse_bridge_message(std::string_view(text.get(), size), core.key);
    text.reset();
    if (!message) return responder.reject(message.error());
    return route_invoke(core, std::move(message.value()), std::move(origin), std::move(responder));
  }
  parse_on_intake(
      core,
      [&core, text = std::move(text), size]() {
        return parse_bridge_message(std::string_view(text.get(), size), core.key);
      },
      std::move(origin), std::move(responder));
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

std::string bridge_script(std::string_view source, std::string_view key,
                          std::string_view window_label) {
  const Json settings = {
      {"handler", std::string(kBridgeHandler)},
      {"key", std::string(key)},
      {"label", std::string(window_label)},
      {"answers", std::string(kAppOrigin) + std::string(kStreamedAnswerPath)},
      {"postUrl", std::string(kAppOrigin) + std::string(kPostPath)},
      {"postHeader", std::string(kPostHeader)},
      {"postChars", kPostChars},
      {"longText", kLongTextChars},
  };
  std::string out = "((" + std::string(kBridgeSettingsName) + ") => {\n";
  out += source;
  out += "\n})(";
  out += settings.dump(-1, ' ', false, Json::error_handler_t::replace);
  out += ");\n";
  return out;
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
