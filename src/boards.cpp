#include "boards.hpp"

#include <sys/stat.h>

#include <ctime>
#include <mutex>
#include <system_error>
#include <vector>

#include "base64.hpp"
#include "file_io.hpp"
#include "inkora/shell/protect.hpp"
#include "json_check.hpp"

namespace inkora {

namespace {

constexpr std::string_view kBoardFile = "boards.json";
constexpr std::string_view kTempFile = "boards.json.tmp";
constexpr std::string_view kUnreadablePrefix = "boards.unreadable-";
constexpr std::string_view kUnreadableSuffix = ".json";

// Saves (and the copies that loads make) touch the same files: one at a time.
std::mutex& file_mutex() {
  static std::mutex m;
  return m;
}

bool is_protected(std::string_view key) { return key.starts_with(kProtectedKeyPrefix); }

bool same_content(const std::filesystem::path& file, std::string_view text) {
  std::error_code ec;
  if (std::filesystem::file_size(file, ec) != text.size() || ec) return false;
  auto stored = read_file(file);
  return stored.ok() && *stored == text;
}

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// Keeps an unusable stored text beside the board file, once per distinct content. Best effort:
// the load goes on whatever happens here.
void keep_unreadable_copy(const std::filesystem::path& folder, std::string_view text) {
  if (text.empty()) return;  // nothing to keep
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(kUnreadablePrefix) && name.ends_with(kUnreadableSuffix) &&
        same_content(entry.path(), text))
      return;
  }
  const std::string stem = std::string(kUnreadablePrefix) + utc_stamp();
  std::filesystem::path target = folder / (stem + std::string(kUnreadableSuffix));
  for (int n = 2; std::filesystem::exists(target, ec); ++n)
    target = folder / (stem + "-" + std::to_string(n) + std::string(kUnreadableSuffix));
  const std::filesystem::path tmp = target.string() + ".tmp";
  const std::string_view pieces[] = {text};
  if (!write_file(tmp, pieces, true)) return;
  std::filesystem::rename(tmp, target, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return;
  }
  sync_folder(folder);
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The document without its board link, for a file whose key this user cannot open. Only the
// members' bytes go: every other byte, each note included, stays exactly as stored.
std::string without_board(std::string text, const std::vector<Span>& members) {
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    std::size_t from = it->begin, to = it->end;
    std::size_t next = to;
    while (next < text.size() && is_json_space(text[next])) ++next;
    if (next < text.size() && text[next] == ',') {
      to = next + 1;  // a member follows: take the comma after this one
    } else {
      std::size_t prev = from;
      while (prev > 0 && is_json_space(text[prev - 1])) --prev;
      if (prev > 0 && text[prev - 1] == ',') from = prev - 1;  // the last member: the one before
    }
    text.erase(from, to - from);
  }
  return text;
}

}  // namespace

std::filesystem::path protection_key_path(const std::filesystem::path& data_dir) {
  return data_dir / "protection.key";
}

Result<std::filesystem::path> boards_path(const shell::AppHandle& app) {
  auto dir = app.app_data_dir();
  if (!dir) return Error{dir.error()};
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return err(ec.message());
  return *dir / kBoardFile;
}

Result<std::optional<std::string>> load_boards(const shell::AppHandle& app) {
  auto path = boards_path(app);
  if (!path) return Error{path.error()};
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) return std::optional<std::string>();
  auto text = read_file(*path);
  if (!text) return Error{text.error()};
  const std::filesystem::path folder = path->parent_path();
  if (!is_utf8(*text)) {
    std::lock_guard lock(file_mutex());
    keep_unreadable_copy(folder, *text);
    return err("stream did not contain valid UTF-8");
  }
  auto shape = check_json(*text);
  if (!shape || !shape->usable_document()) {
    std::lock_guard lock(file_mutex());
    keep_unreadable_copy(folder, *text);
    return std::optional<std::string>(std::move(*text));
  }
  // Open every protected key; one that will not open drops the link, never the notes.
  std::vector<std::pair<Span, std::string>> opened;
  const shell::UserSecretBox box(protection_key_path(folder));
  for (const Span& span : shape->board_keys) {
    const std::string key =
        json_unescape(std::string_view(*text).substr(span.begin, span.end - span.begin));
    if (!is_protected(key)) continue;
    auto sealed = base64_decode(std::string_view(key).substr(kProtectedKeyPrefix.size()));
    auto plain = sealed ? box.open(*sealed) : Result<std::string>(Error{sealed.error()});
    if (!plain)
      return std::optional<std::string>(without_board(std::move(*text), shape->board_members));
    opened.emplace_back(span, json_quote(*plain));
  }
  // In place, from the back: an opened key is shorter than its sealed form, so nothing grows.
  std::string out = std::move(*text);
  for (auto it = opened.rbegin(); it != opened.rend(); ++it)
    out.replace(it->first.begin, it->first.end - it->first.begin, it->second);
  return std::optional<std::string>(std::move(out));
}

Result<void> save_boards(const shell::AppHandle& app, std::string_view data) {
  auto shape = check_json(data);
  if (!shape) return err("invalid JSON: " + shape.error());
  auto path = boards_path(app);
  if (!path) return Error{path.error()};
  const std::filesystem::path folder = path->parent_path();

  // The text to write: `data` as sent, with each board key replaced by its sealed form.
  std::vector<std::string> tokens;
  std::vector<std::string_view> pieces;
  tokens.reserve(shape->board_keys.size());  // the pieces point into these
  const shell::UserSecretBox box(protection_key_path(folder));
  std::size_t at = 0;
  for (const Span& span : shape->board_keys) {
    // Every key is sealed, even one that looks sealed: the page only ever holds opened keys.
    const std::string key = json_unescape(data.substr(span.begin, span.end - span.begin));
    auto sealed = box.seal(key);
    if (!sealed) return err("cannot protect the board key: " + sealed.error());
    tokens.push_back(json_quote(std::string(kProtectedKeyPrefix) + base64_encode(*sealed)));
    pieces.push_back(data.substr(at, span.begin - at));
    pieces.push_back(tokens.back());
    at = span.end;
  }
  pieces.push_back(data.substr(at));

  std::lock_guard lock(file_mutex());
  const std::filesystem::path tmp = folder / kTempFile;
  if (auto w = write_file(tmp, pieces, true); !w) return Error{w.error()};
  std::error_code ec;
  std::filesystem::rename(tmp, *path, ec);
  if (ec) return err(ec.message());
  sync_folder(folder);
  return {};
}

}  // namespace inkora
