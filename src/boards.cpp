#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <system_error>
#include <vector>

#include "base64.hpp"
#include "board_lock.hpp"
#include "board_store.hpp"
#include "file_io.hpp"
#include "inkora/contract.hpp"
#include "inkora/shell/files.hpp"
#include "inkora/shell/protect.hpp"
#include "json_check.hpp"

namespace inkora {

namespace {

constexpr std::string_view kBoardFile = "boards.json";
constexpr std::string_view kTempFile = "boards.json.tmp";
constexpr std::string_view kUnreadablePrefix = "boards.unreadable-";
constexpr std::string_view kRecoveredPrefix = "boards.recovered-";
constexpr std::string_view kCopySuffix = ".json";
// A copy being written; one left by a start that was killed meanwhile is removed.
constexpr std::string_view kPartialSuffix = ".json.tmp";
// The board's files hold the user's notes: no one else may read them.
constexpr mode_t kPrivateFile = 0600;
// Room reserved beyond a loaded file's size for the quoting of the answer (a board escapes
// about one byte in two hundred), so the answer is built in the buffer the file was read into.
constexpr std::size_t kQuoteRoomDivisor = 8;
constexpr std::size_t kQuoteRoomMin = 64;
// Copies set aside for the teacher ("boards.recovered-…"), newest first, beyond this many go:
// enough to find the work of the last few sessions that a kill cut short, while a machine that
// is often switched off mid-save does not fill its disk with boards.
constexpr std::size_t kRecoveredCopiesKept = 5;
// A read that fails is tried once more before the file is set aside: a passing fault (a file
// another program holds for a moment) should not cost the teacher the board on screen.
constexpr int kReadAttempts = 2;

bool is_protected(std::string_view key) { return key.starts_with(kProtectedKeyPrefix); }

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

bool entry_exists(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 || errno != ENOENT;
}

// A name in `folder` that nothing uses yet: the prefix, the time, a number when needed.
std::filesystem::path free_name(const std::filesystem::path& folder, std::string_view prefix) {
  const std::string stem = std::string(prefix) + utc_stamp();
  std::filesystem::path target = folder / (stem + std::string(kCopySuffix));
  for (int n = 2; entry_exists(target) || entry_exists(target.string() + ".tmp"); ++n)
    target = folder / (stem + "-" + std::to_string(n) + std::string(kCopySuffix));
  return target;
}

// The text of a regular file only: anything else (a FIFO would block for good) is refused
// before a byte is read. `room` is reserved beyond the file's size.
struct Read {
  std::string text;
  int error = 0;  // errno of the failure, 0 when read
  bool regular = true;
};
Read read_regular(const std::filesystem::path& path, std::size_t room_divisor) {
  Read out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    out.regular = false;
    out.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else {
    const auto size = std::size_t(st.st_size);
    if (size > 0) out.text.reserve(size + (room_divisor ? size / room_divisor + kQuoteRoomMin : 0));
    if (auto r = read_all(fd, out.text); !r) out.error = errno ? errno : EIO;
  }
  ::close(fd);
  return out;
}

// Only this user's own regular files are the board's: another user's file at one of its names
// (planted while the folder was open to others) is neither counted, kept as a copy nor removed.
bool own_regular(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == ::geteuid(); }

bool same_content(const std::filesystem::path& file, std::string_view text) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !own_regular(st)) return false;
  if (std::size_t(st.st_size) != text.size()) return false;
  const Read stored = read_regular(file, 0);
  return stored.error == 0 && stored.text == text;
}

// Moves the entry at `path` to a free "boards.unreadable-…" name: a rename needs no right to
// read it, and whatever it is stays on disk as it was.
Result<void> set_aside(const std::filesystem::path& folder, const std::filesystem::path& path) {
  const std::filesystem::path target = free_name(folder, kUnreadablePrefix);
  if (::rename(path.c_str(), target.c_str()) != 0) return os_error(errno);
  sync_folder(folder);
  return {};
}

// Sets the board file aside; when that fails, no save may replace it while it stands (`kept`).
void set_aside_or_keep(const std::filesystem::path& folder, const std::filesystem::path& path,
                       std::optional<FileIdentity>& kept) {
  const auto known = identity_at(path);
  if (set_aside(folder, path)) return;
  if (known) kept = known;
}

// Writes a copy of `text` under a free name with `prefix`, through a partial file renamed into
// place.
Result<void> write_copy(const std::filesystem::path& folder, std::string_view prefix,
                        std::string_view text) {
  const std::filesystem::path target = free_name(folder, prefix);
  const std::filesystem::path partial = target.string() + ".tmp";
  const std::string_view pieces[] = {text};
  auto w = write_file(partial, pieces, true, kPrivateFile);
  if (w && ::rename(partial.c_str(), target.c_str()) != 0) w = os_error(errno);
  if (!w) {
    ::unlink(partial.c_str());
    return w;
  }
  sync_folder(folder);
  return {};
}

// Keeps an unusable stored text beside the board file, once per distinct content. When no copy
// can be written, the file itself is set aside (or guarded), so the next save cannot lose it.
void keep_unreadable(const std::filesystem::path& folder, const std::filesystem::path& board,
                     std::string_view text, std::optional<FileIdentity>& kept) {
  if (text.empty()) return;  // nothing to keep
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(kUnreadablePrefix) && name.ends_with(kCopySuffix) &&
        same_content(entry.path(), text))
      return;
  }
  if (!write_copy(folder, kUnreadablePrefix, text)) set_aside_or_keep(folder, board, kept);
}

// Removes the partial copies a start killed while it wrote them left behind.
void clean_partial_copies(const std::filesystem::path& folder) {
  std::error_code ec;
  std::vector<std::filesystem::path> partial;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    struct stat st {};
    if ((name.starts_with(kUnreadablePrefix) || name.starts_with(kRecoveredPrefix)) &&
        name.ends_with(kPartialSuffix) && ::lstat(entry.path().c_str(), &st) == 0 &&
        own_regular(st))
      partial.push_back(entry.path());
  }
  for (const auto& p : partial) ::unlink(p.c_str());
}

bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Keeps the newest few recovered copies, by the age of what they hold.
void prune_recovered(const std::filesystem::path& folder) {
  struct Copy {
    std::filesystem::path path;
    timespec written;
  };
  std::vector<Copy> copies;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kRecoveredPrefix) || !name.ends_with(kCopySuffix)) continue;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !own_regular(st)) continue;
    copies.push_back({entry.path(), st.st_mtim});
  }
  if (copies.size() <= kRecoveredCopiesKept) return;
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    if (before(b.written, a.written) || before(a.written, b.written))
      return before(b.written, a.written);
    return b.path < a.path;
  });
  for (std::size_t i = kRecoveredCopiesKept; i < copies.size(); ++i)
    ::unlink(copies[i].path.c_str());
  sync_folder(folder);
}

// A kill between a save's flushed write and its rename leaves the last save in the temporary
// file. When that is a whole, usable document written after "boards.json", it takes the board
// file's place, and the older file is kept as a recovered copy. True when promoted.
bool promote_newer_temp(const std::filesystem::path& folder, const std::filesystem::path& board) {
  const std::filesystem::path tmp = folder / kTempFile;
  struct stat t {};
  struct stat b {};
  if (::lstat(tmp.c_str(), &t) != 0 || !own_regular(t) || t.st_size == 0) return false;
  if (::lstat(board.c_str(), &b) != 0 || !S_ISREG(b.st_mode)) return false;
  if (before(t.st_mtim, b.st_mtim)) return false;  // not the board's successor
  const Read left = read_regular(tmp, 0);
  if (left.error != 0 || same_content(board, left.text)) return false;
  auto shape = check_json(left.text);
  if (!shape || !shape->usable_document()) return false;
  // The older file gets its second name first, so a kill at any step leaves a whole board.
  const std::filesystem::path aside = free_name(folder, kRecoveredPrefix);
  if (::link(board.c_str(), aside.c_str()) != 0) {
    const Read old = read_regular(board, 0);  // a folder without hard links: a copy
    if (old.error != 0 || !write_copy(folder, kRecoveredPrefix, old.text)) return false;
  }
  if (::rename(tmp.c_str(), board.c_str()) != 0) {
    ::unlink(aside.c_str());
    return false;
  }
  sync_folder(folder);
  return true;
}

// A temporary file left by a save that never reached its rename may hold the newest work. When
// it is a usable document other than the board file's, it is kept under its own name before any
// save can overwrite it.
void keep_leftover_temp(const std::filesystem::path& folder, const std::string* board_text) {
  const std::filesystem::path tmp = folder / kTempFile;
  struct stat st {};
  if (::lstat(tmp.c_str(), &st) != 0 || !own_regular(st) || st.st_size == 0) return;
  if (board_text && std::size_t(st.st_size) == board_text->size() && same_content(tmp, *board_text))
    return;
  const Read left = read_regular(tmp, 0);
  if (left.error != 0) return;
  auto shape = check_json(left.text);
  if (!shape || !shape->usable_document()) return;
  const std::filesystem::path target = free_name(folder, kRecoveredPrefix);
  if (::rename(tmp.c_str(), target.c_str()) == 0) sync_folder(folder);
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

// Opens every protected board key of a JSON text; one that will not open drops the link, never
// the notes. A link dropped only because the key could not be read just now is given in `held`
// (its stored bytes) for the saves that follow.
std::string open_keys(std::string text, const JsonShape& shape, const std::filesystem::path& board,
                      std::optional<std::string>& held) {
  const std::filesystem::path folder = board.parent_path();
  std::vector<std::pair<Span, std::string>> opened;
  const shell::UserSecretBox box(protection_key_path(folder));
  for (const Span& span : shape.board_keys) {
    const std::string key =
        json_unescape(std::string_view(text).substr(span.begin, span.end - span.begin));
    if (!is_protected(key)) continue;
    auto sealed = base64_decode(std::string_view(key).substr(kProtectedKeyPrefix.size()));
    bool passing = false;
    auto plain = sealed ? box.open(*sealed, &passing) : Result<std::string>(Error{sealed.error()});
    if (!plain) {
      // Only a document the page will open: a fresh board never takes on another's link.
      if (passing && shape.usable_document() && !shape.board_members.empty()) {
        // The last member is the one a reader of the document takes.
        const Span& last = shape.board_members.back();
        held = text.substr(last.begin, last.end - last.begin);
      }
      return without_board(std::move(text), shape.board_members);
    }
    opened.emplace_back(span, json_quote(*plain));
  }
  // In place, from the back: an opened key is shorter than its sealed form, so nothing grows.
  for (auto it = opened.rbegin(); it != opened.rend(); ++it)
    text.replace(it->first.begin, it->first.end - it->first.begin, it->second);
  return text;
}

// Where a held link goes back into a document sent without one: just inside its opening brace,
// with a comma when members follow. npos for a text that is no object.
std::size_t object_start(std::string_view data, bool* empty) {
  std::size_t i = 0;
  while (i < data.size() && is_json_space(data[i])) ++i;
  if (i == data.size() || data[i] != '{') return std::string_view::npos;
  std::size_t j = i + 1;
  while (j < data.size() && is_json_space(data[j])) ++j;
  *empty = j < data.size() && data[j] == '}';
  return i + 1;
}

}  // namespace

std::filesystem::path protection_key_path(const std::filesystem::path& data_dir) {
  return data_dir / "protection.key";
}

Result<std::filesystem::path> BoardStore::path(const shell::AppHandle& app) {
  auto dir = app.app_data_dir();
  if (!dir) return Error{dir.error()};
  if (auto r = shell::claim_private_dir(*dir); !r) return Error{r.error()};
  app.renew_instance_claim();  // a folder made anew has lost the window's lock
  return *dir / kBoardFile;
}

Result<std::optional<std::string>> BoardStore::load(const shell::AppHandle& app) {
  auto board = path(app);
  if (!board) return Error{board.error()};
  std::lock_guard lock(files_);
  held_link_.reset();  // each load decides afresh
  return load_locked(*board);
}

Result<std::optional<std::string>> BoardStore::load_locked(const std::filesystem::path& board) {
  const std::filesystem::path folder = board.parent_path();
  // Best effort: a folder this user may only read still loads.
  auto folder_lock = FolderLock::take(folder);
  // A window whose board went (its folder deleted) answers that board, written back by the host
  // here unless its watch already did: a page reloaded meanwhile never starts a fresh document
  // over it. A first start, or a file this window never had, still finds nothing.
  (void)write_back(board);
  clean_partial_copies(folder);
  promote_newer_temp(folder, board);
  // Whichever way the load ends, the recovered copies are bounded and the board file as it then
  // stands noted before the lock goes.
  struct OnReturn {
    BoardStore& store;
    const std::filesystem::path& folder;
    const std::filesystem::path& board;
    ~OnReturn() {
      prune_recovered(folder);
      store.note(board);
    }
  } on_return{*this, folder, board};

  struct stat st {};
  if (::stat(board.c_str(), &st) != 0) {
    keep_leftover_temp(folder, nullptr);
    return std::optional<std::string>();
  }
  Read read;
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    read = read_regular(board, kQuoteRoomDivisor);
    if (read.error == 0 || !read.regular || read.error == EACCES || read.error == EPERM ||
        read.error == ENOENT)
      break;
  }
  if (read.error == ENOENT) {  // gone since the look
    keep_leftover_temp(folder, nullptr);
    return std::optional<std::string>();
  }
  if (read.error != 0) {
    // Never read, so never replaced unseen: the file moves aside and the board starts afresh.
    keep_leftover_temp(folder, nullptr);
    set_aside_or_keep(folder, board, kept_in_place_);
    if (!read.regular && read.error == EINVAL) return err("boards.json is not a regular file");
    return os_error(read.error);
  }
  std::string text = std::move(read.text);
  keep_leftover_temp(folder, &text);
  if (!is_utf8(text)) {
    keep_unreadable(folder, board, text, kept_in_place_);
    return err(std::string(contract::kNotUtf8));
  }
  auto shape = check_json(text);
  if (!shape) {
    keep_unreadable(folder, board, text, kept_in_place_);
    return std::optional<std::string>(std::move(text));
  }
  if (!shape->usable_document()) keep_unreadable(folder, board, text, kept_in_place_);
  // A board file of another user's (planted while the folder was open to others) keeps its notes
  // but never its link: this teacher's ink would go to their classroom.
  struct stat own {};
  if (::lstat(board.c_str(), &own) == 0 && own.st_uid != ::geteuid() && own.st_uid != 0)
    return std::optional<std::string>(without_board(std::move(text), shape->board_members));
  std::optional<std::string> held;
  text = open_keys(std::move(text), *shape, board, held);
  if (held) held_link_ = HeldLink{board, std::move(*held)};
  return std::optional<std::string>(std::move(text));
}

Result<void> BoardStore::save(const shell::AppHandle& app, std::string_view data) {
  auto shape = check_json(data);
  if (!shape) return err(std::string(contract::kInvalidJson) + shape.error());
  auto file = path(app);
  if (!file) return Error{file.error()};
  const std::filesystem::path& board = *file;
  const std::filesystem::path folder = board.parent_path();

  // A document sent without a link keeps the one its load could not open just now.
  std::optional<HeldLink> held;
  {
    std::lock_guard lock(files_);
    if (held_link_ && held_link_->board == board) held = held_link_;
  }
  bool empty_object = false;
  const std::size_t insert_at = held && shape->board_members.empty()
                                    ? object_start(data, &empty_object)
                                    : std::string_view::npos;

  // The text to write: `data` as sent, with each board key replaced by its sealed form.
  std::vector<std::string> tokens;
  std::vector<std::string_view> pieces;
  tokens.reserve(shape->board_keys.size());  // the pieces point into these
  const shell::UserSecretBox box(protection_key_path(folder));
  std::size_t at = 0;
  if (insert_at != std::string_view::npos) {
    pieces.push_back(data.substr(0, insert_at));
    pieces.push_back(held->member);
    if (!empty_object) pieces.push_back(",");
    at = insert_at;
  }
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

  std::lock_guard lock(files_);
  auto folder_lock = FolderLock::take(folder);
  if (!folder_lock) return Error{folder_lock.error()};
  // A link of the page's own replaces the held one.
  if (!shape->board_members.empty() && held_link_ && held_link_->board == board) held_link_.reset();

  struct stat st {};
  const bool present = ::lstat(board.c_str(), &st) == 0;
  if (auto& kept = kept_in_place_; kept) {
    if (present && identity_of(st).same_inode(*kept)) {
      if (auto r = set_aside(folder, board); !r)
        return err("boards.json could not be read and is kept in place: " + r.error());
    }
    kept.reset();
  } else if (present && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    // A folder or FIFO in the file's place would fail every save: it moves aside.
    (void)set_aside(folder, board);
  }

  const std::filesystem::path tmp = folder / kTempFile;
  if (auto w = write_file(tmp, pieces, true, kPrivateFile); !w) {
    // A part written for want of room is no save, and it holds what room the disk has left.
    if (w.error() == os_error(ENOSPC).message || w.error() == os_error(EDQUOT).message)
      ::unlink(tmp.c_str());
    return Error{w.error()};
  }
  if (::rename(tmp.c_str(), board.c_str()) != 0) return os_error(errno);
  note(board);
  sync_folder(folder);
  return {};
}

}  // namespace inkora
