// One answer per invoke, from whichever thread finishes the command.
#include <algorithm>
#include <mutex>

#include "inkora/shell/shell.hpp"

namespace inkora::shell {

struct Responder::Shared {
  std::mutex mutex;
  bool answered = false;
  Sink sink;
  TextSink text_sink;
};

Responder::Responder(Sink sink, TextSink text_sink) : shared_(std::make_shared<Shared>()) {
  shared_->sink = std::move(sink);
  shared_->text_sink = std::move(text_sink);
}

void Responder::deliver(bool ok, std::string body, bool text) const {
  if (!shared_) return;
  Sink sink;
  TextSink text_sink;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->answered) return;
    shared_->answered = true;
    sink = std::move(shared_->sink);
    text_sink = std::move(shared_->text_sink);
  }
  if (text && text_sink) return text_sink(std::move(body));
  if (text) body = Json(std::move(body)).dump(-1, ' ', false, Json::error_handler_t::replace);
  if (sink) sink(ok, std::move(body));
}

void Responder::resolve(std::string json_body) const { deliver(true, std::move(json_body)); }

void Responder::resolve_text(std::string text) const {
  deliver(true, std::move(text), /*text=*/true);
}

void Responder::reject(std::string message) const {
  // Texts from the OS may not be UTF-8; replace what cannot be sent rather than fail.
  deliver(false, Json(std::move(message)).dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool Responder::answered() const {
  if (!shared_) return false;
  std::lock_guard lock(shared_->mutex);
  return shared_->answered;
}

namespace {

// Bytes of a mismatched text that its message shows: enough to recognise it, while a posted
// text can be a whole board.
constexpr std::size_t kShownTextBytes = 64;

// A text as the message shows it: quoted, cut at a character's start, and what is not UTF-8
// (a posted body may hold any bytes) as U+FFFD.
std::string shown_text(const std::string& text) {
  std::size_t cut = std::min(text.size(), kShownTextBytes);
  while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  std::string shown =
      Json(text.substr(0, cut)).dump(-1, ' ', false, Json::error_handler_t::replace);
  if (cut < text.size()) shown += "…";
  return shown;
}

// Names the JSON type the way the page's data looks, for the type-mismatch message.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + v.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      return "string " + shown_text(v.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

}  // namespace

Error Invoke::invalid_arg(std::string_view key, std::string_view reader_message) const {
  std::string m = "invalid args `";
  m += key;
  m += "` for command `";
  m += name;
  m += "`: ";
  m += reader_message;
  return err(std::move(m));
}

Result<Json*> Invoke::find_arg(std::string_view key, Json::value_t type,
                               std::string_view expected) const {
  const auto it = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || it == args.end()) {
    std::string m = "command ";
    m += name;
    m += " missing required key ";
    m += key;
    return invalid_arg(key, m);
  }
  if (it->type() != type) {
    return invalid_arg(key,
                       "invalid type: " + describe(*it) + ", expected " + std::string(expected));
  }
  // The payload is the invoke's own; the readers below decide whether it is copied or moved.
  return const_cast<Json*>(&*it);
}

Result<std::string> Invoke::string_arg(std::string_view key) const {
  auto v = find_arg(key, Json::value_t::string, "a string");
  if (!v) return Error{v.error()};
  return (*v)->get<std::string>();
}

Result<std::string> Invoke::take_string_arg(std::string_view key) {
  auto v = find_arg(key, Json::value_t::string, "a string");
  if (!v) return Error{v.error()};
  return std::move((*v)->get_ref<std::string&>());
}

Result<bool> Invoke::bool_arg(std::string_view key) const {
  auto v = find_arg(key, Json::value_t::boolean, "a boolean");
  if (!v) return Error{v.error()};
  return (*v)->get<bool>();
}

}  // namespace inkora::shell
