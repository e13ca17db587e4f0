// The command bridge's native end: message check, routing, and the rules for serving pages.
#include <sodium.h>

#include <exception>
#include <initializer_list>
#include <utility>

#include "inkora/shell/core.hpp"

namespace inkora::shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Deeper than any command's arguments go (a few levels), and far shallower than what the
// recursive JSON reader survives on any of the threads that parse.
constexpr std::size_t kMaxMessageDepth = 64;

// True when no array or object in `text` nests deeper than `bound`. One pass without recursion,
// before the recursive reader sees the text: that reader would run out of stack on a deep one.
// Up to the first fault the reader stops at, its nesting and strings are the ones counted here.
bool nesting_within(std::string_view text, std::size_t bound) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > bound) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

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

struct PieceHeader {
  std::int64_t id = 0;
  std::int64_t seq = 0;
  bool end = false;
};

const Json* member(const Json& object, const char* name) {
  const auto it = object.is_object() ? object.find(name) : object.end();
  return it == object.end() ? nullptr : &*it;
}

// The place in its message of a piece or post, from its header; refused without the right key
// first, as a part without it changes nothing, not even a message half sent.
Result<PieceHeader> read_part_header(const Json& header, std::string_view key,
                                     const char* malformed) {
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
    return err(malformed);
  }
  return PieceHeader{id->get<std::int64_t>(), seq->get<std::int64_t>(), end->get<bool>()};
}

void receive_piece(ShellCore& core, std::shared_ptr<const char> text, std::size_t size,
                   const InvokeOrigin& origin, Responder responder) {
  // The program's own pages are the only ones with a reason to post a long message.
  if (!origin.local) return responder.reject("invoke refused: pieces only from the app's pages");
  const std::string_view all(text.get(), size);
  const std::size_t line = all.find('\n', 1);
  if (line == std::string_view::npos || line > kPieceHeaderMaxBytes) {
    return responder.reject("invoke refused: malformed piece");
  }
  const std::string_view header_text = all.substr(1, line - 1);
  if (!nesting_within(header_text, kMaxMessageDepth)) {
    return responder.reject("invoke refused: malformed piece");
  }
  const Json header = Json::parse(header_text, nullptr, /*allow_exceptions=*/false);
  const auto read = read_part_header(header, core.key, "invoke refused: malformed piece");
  if (!read) return responder.reject(read.error());
  const PieceHeader h = read.value();

  PieceIntake& in = core.pieces;
  const auto refuse = [&](const char* why) {
    drop_pieces(core);
    responder.reject(why);
  };
  if (size > kPieceMaxBytes) return refuse("invoke refused: piece too large");
  if (h.seq == 0) {
    drop_pieces(core);  // a new message: whatever was left unfinished is given up
    in.open = true;
    in.id = h.id;
  } else if (!in.open || h.id != in.id || h.seq != in.next_seq) {
    return refuse("invoke refused: piece out of order");
  }
  const std::size_t part = size - line - 1;
  if (in.bytes + part > in.limit) return refuse("invoke refused: message too large");
  in.parts.push_back({std::move(text), line + 1, part});
  in.bytes += part;
  in.next_seq = h.seq + 1;
  if (!h.end) return responder.resolve("null");

  // The whole message: joined and parsed on the intake's worker.
  auto parts = std::make_shared<std::vector<PieceIntake::Part>>(std::move(in.parts));
  const std::size_t bytes = in.bytes;
  drop_pieces(core);
  parse_on_intake(
      core,
      [&core, parts, bytes]() {
        std::string joined;
        joined.reserve(bytes);
        for (auto& p : *parts) {
          joined.append(p.text.get() + p.offset, p.size);
          p.text.reset();
        }
        parts->clear();
        return parse_bridge_message(joined, core.key);
      },
      origin, std::move(responder));
}

}  // namespace

void drop_pieces(ShellCore& core) {
  const std::size_t limit = core.pieces.limit;
  core.pieces = PieceIntake{};
  core.pieces.limit = limit;
  core.posts = PostIntake{};
}

void receive_post(ShellCore& core, std::string_view header, BodyReader read, InvokeOrigin origin,
                  Responder responder) {
  if (!origin.local) return responder.reject("invoke refused: posts only from the app's pages");
  if (header.size() > kPostHeaderMaxBytes || !nesting_within(header, kMaxMessageDepth)) {
    return responder.reject("invoke refused: malformed post");
  }
  const Json head = Json::parse(header, nullptr, /*allow_exceptions=*/false);
  const auto read_head = read_part_header(head, core.key, "invoke refused: malformed post");
  if (!read_head) return responder.reject(read_head.error());
  const PieceHeader h = read_head.value();
  PostIntake& in = core.posts;
  const std::int64_t n = h.seq;
  if (n == 0) {
    in = PostIntake{};  // a new message: whatever was left unfinished is given up
    const Json* name = member(head, "name");
    const Json* args = member(head, "args");
    const Json* text = member(head, "text");
    // With "text", the bodies are that argument's text and "args" the others; without, the
    // bodies are the JSON of all the arguments.
    const bool whole = text == nullptr && args == nullptr;
    if (name == nullptr || !name->is_string() ||
        (!whole &&
         (args == nullptr || !args->is_object() || text == nullptr || !text->is_string()))) {
      return responder.reject("invoke refused: malformed post");
    }
    auto message = std::make_shared<PostedMessage>();
    message->name = name->get<std::string>();
    message->whole = whole;
    if (!whole) {
      message->args = *args;
      message->text_key = text->get<std::string>();
    }
    message->limit = core.pieces.limit;
    in.open = true;
    in.id = h.id;
    in.message = std::move(message);
  } else if (!in.open || h.id != in.id || n != in.next_seq) {
    in = PostIntake{};
    return responder.reject("invoke refused: post out of order");
  }
  in.next_seq = n + 1;
  std::shared_ptr<PostedMessage> message = in.message;
  // Read on the intake's worker, in the order the parts came: each goes onto the text as it is.
  const auto take = [message, read = std::move(read)]() mutable {
    if (message->error.empty()) {
      if (auto r = read(message->text, message->limit); !r) {
        message->error = r.error();
        std::string().swap(message->text);
      }
    }
    read = nullptr;  // the request's body
  };
  if (!h.end) {
    core.intake.post([take = std::move(take), message, responder = std::move(responder)]() mutable {
      take();
      if (!message->error.empty()) return responder.reject(message->error);
      responder.resolve("null");
    });
    return;
  }
  in = PostIntake{};
  parse_on_intake(
      core,
      [take = std::move(take), message]() mutable -> Result<BridgeMessage> {
        take();
        if (!message->error.empty()) return err(message->error);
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
  if (size > 0 && text.get()[0] == kPieceMark) {
    return receive_piece(core, std::move(text), size, origin, std::move(responder));
  }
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

namespace {

// The page's end of the bridge. $NAMES are filled in by bridge_script.
constexpr std::string_view kBridgeScript = R"JS((() => {
  const handler = window.webkit.messageHandlers[$HANDLER];
  const key = $KEY;
  const answers = $ANSWERS;
  const PIECE = $PIECE, IN_FLIGHT = $IN_FLIGHT, MARK = $MARK;
  const POST_URL = $POST_URL, POST_HEADER = $POST_HEADER, POST_CHARS = $POST_CHARS;
  // Posting bodies goes on for this long before frames and input get a turn.
  const POST_SLICE_MS = 8;
  const high = (c) => c >= 0xd800 && c <= 0xdbff;
  // An answer too large for a reply waits in the host under a token: "s" is a text answer
  // itself, "b" the JSON of one.
  const fetched = (token, text) =>
    fetch(answers + token)
      .then((r) => {
        if (!r.ok) throw "answer expired before it was fetched";
        return r.text();
      })
      .then((body) => (text ? body : JSON.parse(body)));
  const settle = (reply) => {
    const mark = reply[0];
    if (mark === "s" || mark === "b") return fetched(reply.slice(1), mark === "s");
    const body = JSON.parse(reply.slice(1));
    if (mark === "r") return body;
    throw body;
  };
  const plain = (a) =>
    Object.getPrototypeOf(a) === Object.prototype && typeof a.toJSON !== "function";
  const hasLongText = (name, args) =>
    typeof name === "string" &&
    plain(args) &&
    Object.values(args).some((v) => typeof v === "string" && v.length > PIECE);
  // The message's JSON text, exactly as JSON.stringify({ key, name, args }) writes it, in parts:
  // a long text argument is escaped a slice at a time, each slice when it is about to be sent.
  function* parts(name, args) {
    if (!hasLongText(name, args)) {
      yield JSON.stringify({ key, name, args });
      return;
    }
    yield '{"key":' + JSON.stringify(key) + ',"name":' + JSON.stringify(name) + ',"args":{';
    let first = true;
    for (const k of Object.keys(args)) {
      const v = args[k];
      const comma = first ? "" : ",";
      if (typeof v === "string" && v.length > PIECE) {
        yield comma + JSON.stringify(k) + ':"';
        for (let i = 0; i < v.length; ) {
          let j = Math.min(i + PIECE, v.length);
          if (j < v.length && high(v.charCodeAt(j - 1))) j--;
          yield JSON.stringify(v.slice(i, j)).slice(1, -1);
          i = j;
        }
        yield '"';
      } else {
        const member = JSON.stringify({ [k]: v });
        if (member.length === 2) continue; // a value JSON leaves out
        yield comma + member.slice(1, -1);
      }
      first = false;
    }
    yield "}}";
  }
  // The parts regrouped into runs of at most `limit` characters, never cut between a surrogate
  // pair; with `always`, a last run even when it is empty.
  function* regroup(source, limit, always) {
    let held = [];
    let size = 0;
    for (let part of source) {
      while (size + part.length > limit) {
        let cut = limit - size;
        if (cut > 0 && high(part.charCodeAt(cut - 1))) cut--;
        held.push(part.slice(0, cut));
        part = part.slice(cut);
        yield held.join("");
        held = [];
        size = 0;
      }
      if (part) {
        held.push(part);
        size += part.length;
      }
    }
    if (size || always) yield held.join("");
  }
  // The parts cut into pieces of at most PIECE characters.
  const pieces = (source) => regroup(source, PIECE, false);
  // The key of the one long text argument, when the message has exactly one: that text goes as
  // POST bodies.
  const postedKey = (name, args) => {
    if (!hasLongText(name, args)) return undefined;
    const long = Object.keys(args).filter((k) => typeof args[k] === "string" && args[k].length > PIECE);
    return long.length === 1 ? long[0] : undefined;
  };
  // Each of `parts` in turn, let go of once it is taken.
  function* taking(parts) {
    for (let i = 0; i < parts.length; i++) {
      const part = parts[i];
      parts[i] = "";
      yield part;
    }
  }
  // The text's parts regrouped into bodies of about POST_CHARS characters (a body is sent as
  // UTF-8), at least one.
  const bodies = (parts) => regroup(taking(parts), POST_CHARS, true);
  const post = (head, body) =>
    fetch(POST_URL, {
      method: "POST",
      headers: { [POST_HEADER]: encodeURIComponent(JSON.stringify(head)) },
      body,
      cache: "no-store",
    }).then((r) => r.text());
  // Invokes go out in the order they were made: one behind a message still going out in pieces
  // waits until its last piece is posted.
  const waiting = [];
  let sending = false;
  let lastId = 0;
  // Once the page is closing, what is left goes out without waiting between pieces.
  let hurry = false;
  let pumpNow = null;
  const handedOverWaits = [];
  const answer = (posted, m) => posted.then(settle).then(m.resolve, m.reject);
  // The text's bodies go out a slice of time per turn, without waiting for the host between them;
  // invokes behind this one wait until its answer, as the host routes them in the order it gets
  // them and a script message may overtake a request.
  // Messages posted and not yet answered. While there is one, every invoke goes by POST as well:
  // requests reach the host in the order they are made, a script message may overtake them.
  let postsOut = 0;
  const sendPosted = (m) => {
    sending = true;
    postsOut++;
    const id = ++lastId;
    const source = bodies(m.parts);
    m.parts = null;
    let next = source.next();
    let seq = 0;
    let over = false;
    let out = true;
    const answered = () => {
      if (out) postsOut--;
      out = false;
    };
    // Once its last body is posted, the invokes behind it may go.
    const release = () => {
      if (over) return;
      over = true;
      sending = false;
      pumpNow = null;
      drain();
    };
    const fail = (e) => {
      answered();
      m.reject(e);
      release();
    };
    const step = () => {
      pumpNow = null;
      try {
        const until = performance.now() + POST_SLICE_MS;
        while (!over) {
          const body = next.value;
          next = source.next();
          const end = next.done === true;
          const head =
            seq !== 0
              ? { key, id, seq, end }
              : m.textKey === undefined
                ? { key, id, seq, end, name: m.name }
                : { key, id, seq, end, name: m.name, args: m.args, text: m.textKey };
          seq++;
          const posted = post(head, body);
          if (end) {
            posted.then(settle).then(
              (v) => (answered(), m.resolve(v)),
              (e) => (answered(), m.reject(e)),
            );
            return release();
          }
          posted.then((reply) => {
            if (reply[0] === "e") fail(JSON.parse(reply.slice(1)));
          }, fail);
          if (!hurry && document.visibilityState !== "hidden" && performance.now() >= until) {
            const timer = setTimeout(step, 0);
            pumpNow = () => (clearTimeout(timer), step());
            return;
          }
        }
      } catch (e) {
        fail(e);
      }
    };
    step();
  };
  const send = (m) => {
    if (m.parts) return sendPosted(m);
    const textKey = postedKey(m.name, m.args);
    if (textKey !== undefined) {
      const { [textKey]: text, ...rest } = m.args;
      return sendPosted({ ...m, args: rest, textKey, parts: [text] });
    }
    if (postsOut > 0) return sendPosted({ ...m, parts: [JSON.stringify(m.args)] });
    if (hurry || document.visibilityState === "hidden" || !hasLongText(m.name, m.args)) {
      return sendNow(m);
    }
    // A long text the page built by joining is made flat at its first read (about 20 ms for
    // 27 MB): that goes in a turn of its own, apart from the work that made the text and from
    // the first pieces. A hidden page shows no frames, and its timers may wait.
    sending = true;
    const later = (step) =>
      setTimeout(() => {
        try {
          step();
        } catch (e) {
          sending = false;
          m.reject(e);
          drain();
        }
      }, 0);
    later(() => {
      for (const v of Object.values(m.args)) if (typeof v === "string") v.charCodeAt(0);
      later(() => sendNow(m));
    });
  };
  const sendNow = (m) => {
    const source = pieces(parts(m.name, m.args));
    let next = source.next();
    const first = next.value ?? "";
    next = source.next();
    if (next.done) return answer(handler.postMessage(first), m);
    sending = true;
    const id = ++lastId;
    let seq = 0;
    let inFlight = 0;
    let chunk = first;
    let over = false;
    const finish = (failure) => {
      if (over) return;
      over = true;
      if (failure !== undefined) m.reject(failure);
      sending = false;
      pumpNow = null;
      drain();
    };
    const pump = () => {
      try {
        while (!over && (hurry || inFlight < IN_FLIGHT)) {
          const end = next.done;
          const piece = MARK + JSON.stringify({ key, id, seq: seq++, end }) + "\n" + chunk;
          const posted = handler.postMessage(piece);
          if (end) {
            answer(posted, m);
            return finish();
          }
          inFlight++;
          posted.then(
            (reply) => {
              inFlight--;
              if (reply[0] === "e") return finish(JSON.parse(reply.slice(1)));
              pump();
            },
            (e) => finish(e),
          );
          chunk = next.value;
          next = source.next();
        }
      } catch (e) {
        finish(e);
      }
    };
    pumpNow = pump;
    pump();
  };
  const drain = () => {
    while (!sending && waiting.length) {
      const m = waiting.shift();
      try {
        send(m);
      } catch (e) {
        sending = false;
        m.reject(e);
      }
    }
    if (!sending) handedOverWaits.splice(0).forEach((resolve) => resolve());
  };
  // Resolves once every invoke made so far is posted in full.
  const handedOver = () =>
    new Promise((resolve) => {
      hurry = true;
      handedOverWaits.push(resolve);
      if (pumpNow) pumpNow();
      else drain();
    });
  const invoke = (name, args) =>
    new Promise((resolve, reject) => {
      waiting.push({ name, args: args ?? {}, resolve, reject });
      drain();
    });
  // An invoke whose argument `textKey` is the text made of `parts` joined; the page hands over a
  // long text it built in parts without joining it first. `parts` is the bridge's to empty.
  const invokeText = (name, args, textKey, parts) =>
    new Promise((resolve, reject) => {
      waiting.push({ name, args: args ?? {}, textKey, parts, resolve, reject });
      drain();
    });
  Object.defineProperty(window, "__INKORA__", {
    value: Object.freeze({ invoke, invokeText, handedOver, windowLabel: $LABEL }),
  });
})();
)JS";

// Fills each $NAME of the script once, in one pass, so no value is read as a name.
std::string fill(std::string_view script,
                 std::initializer_list<std::pair<std::string_view, std::string>> values) {
  std::string out;
  out.reserve(script.size() + 256);
  for (std::size_t i = 0; i < script.size();) {
    bool filled = false;
    if (script[i] == '$') {
      for (const auto& [name, value] : values) {
        if (script.substr(i + 1).starts_with(name)) {
          out += value;
          i += 1 + name.size();
          filled = true;
          break;
        }
      }
    }
    if (!filled) out += script[i++];
  }
  return out;
}

}  // namespace

std::string bridge_script(std::string_view key, std::string_view window_label) {
  const auto quoted = [](std::string_view v) { return Json(std::string(v)).dump(); };
  return fill(kBridgeScript,
              {{"HANDLER", quoted(kBridgeHandler)},
               {"KEY", quoted(key)},
               {"ANSWERS", quoted(std::string(kAppOrigin) + std::string(kStreamedAnswerPath))},
               {"PIECE", std::to_string(kPieceChars)},
               {"IN_FLIGHT", std::to_string(kPiecesInFlight)},
               {"MARK", quoted(std::string(1, kPieceMark))},
               {"POST_URL", quoted(std::string(kAppOrigin) + std::string(kPostPath))},
               {"POST_HEADER", quoted(kPostHeader)},
               {"POST_CHARS", std::to_string(kPostChars)},
               {"LABEL", quoted(window_label)}});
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
