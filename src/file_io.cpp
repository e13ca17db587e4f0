#include "file_io.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <vector>

namespace inkora {

Error os_error(int code) { return err(std::system_category().message(code)); }

Result<void> write_file(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                        bool durable, mode_t mode) {
  // Whatever stands at the name goes first, and the file is made afresh without following links:
  // a link planted there would have the write land in another user's file.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return os_error(errno);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return os_error(errno);
  for (std::string_view piece : pieces) {
    while (!piece.empty()) {
      const ssize_t w = ::write(fd, piece.data(), piece.size());
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        const int code = errno;
        ::close(fd);
        return os_error(code);
      }
      piece.remove_prefix(std::size_t(w));
    }
  }
  if (durable && ::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    return os_error(code);
  }
  if (::close(fd) != 0) return os_error(errno);
  return {};
}

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Result<void> read_all(int fd, std::string& out) {
  // Reads into the reserved room first; a spare buffer finds the end (or any growth) without
  // doubling the string once it is full.
  constexpr std::size_t kChunk = 1 << 16;
  char spare[kChunk];
  while (true) {
    const std::size_t used = out.size();
    const std::size_t room = out.capacity() - used;
    ssize_t r;
    if (room > 0) {
      out.resize(out.capacity());
      r = ::read(fd, out.data() + used, room);
      out.resize(used + std::size_t(r > 0 ? r : 0));
    } else {
      r = ::read(fd, spare, sizeof spare);
      if (r > 0) out.append(spare, std::size_t(r));
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return os_error(errno);
    if (r == 0) return {};
  }
}

Result<std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(std::size_t(st.st_size));
  auto r = read_all(fd, out);
  ::close(fd);
  if (!r) return Error{r.error()};
  return out;
}

namespace {

constexpr std::string_view kTempSuffix = ".tmp";

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The writer's process id in a name replace_file made (".<name>.<pid>-<n>.tmp"), or 0.
pid_t temp_owner(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(kTempSuffix)) return 0;
  name.remove_suffix(kTempSuffix.size());
  const std::size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || !all_digits(name.substr(dash + 1))) return 0;
  name = name.substr(0, dash);
  const std::size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) return 0;
  const std::string_view pid = name.substr(dot + 1);
  if (!all_digits(pid) || pid.size() > 9) return 0;
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

}  // namespace

void remove_leftover_temps(const std::filesystem::path& folder) {
  std::error_code ec;
  std::vector<std::filesystem::path> gone;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const pid_t owner = temp_owner(entry.path().filename().string());
    if (owner <= 0) continue;
    // This process writes one file at a time, on its file queue, and cleans before it writes; a
    // name of its own id is a leftover of an earlier process that had the same id.
    if (owner == ::getpid() || (::kill(owner, 0) != 0 && errno == ESRCH))
      gone.push_back(entry.path());
  }
  for (const auto& p : gone) ::unlink(p.c_str());
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  // Hidden, and unique per process and call: two writers never share a temporary file.
  static std::atomic<unsigned> counter{0};
  std::string name = ".";
  name.append(path.filename().string());
  name.append(".").append(std::to_string(::getpid()));
  name.append("-").append(std::to_string(counter++)).append(kTempSuffix);
  const std::filesystem::path tmp = path.parent_path() / name;
  const std::string_view pieces[] = {bytes};
  auto w = write_file(tmp, pieces, true, mode);
  if (w && ::rename(tmp.c_str(), path.c_str()) != 0) w = os_error(errno);
  if (!w) {
    ::unlink(tmp.c_str());
    return w;
  }
  sync_folder(path.parent_path());
  return {};
}

bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of ASCII are the common case.
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    if (i == text.size()) break;
    const std::size_t n = utf8_sequence(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_sequence(text, i);
    if (n == 0) {
      out += "\xef\xbf\xbd";
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

}  // namespace inkora
