// Small POSIX file helpers that report the operating system's error text.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "inkora/shell/result.hpp"

namespace inkora {

Error os_error(int code);

// Makes `path` afresh (a file or link at the name is removed first; the new file gets `mode`, less
// the umask) and writes the pieces in order; with `durable`, flushes the file to the disk before
// closing it. For temporary names only: what stood there is gone even when the write fails.
Result<void> write_file(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                        bool durable, mode_t mode = 0666);

// Writes `bytes` to a fresh hidden sibling of `path`, flushes it and renames it over `path`, so
// `path` holds either its old content or all of the new one. The sibling goes on failure.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// Removes the temporary siblings replace_file made in `folder` whose writing process has ended
// (a kill mid-write); those of running processes stay.
void remove_leftover_temps(const std::filesystem::path& folder);

// Flushes a folder's entries (a rename inside it) to the disk; best effort.
void sync_folder(const std::filesystem::path& folder);

Result<std::string> read_file(const std::filesystem::path& path);

// Appends everything left to read from `fd` to `out`, filling its reserved room first.
Result<void> read_all(int fd, std::string& out);

// A descriptor that closes itself.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Length of the well-formed UTF-8 sequence at `i` (no overlongs, no surrogates), or 0.
// Inline: the JSON check calls it for every non-ASCII character.
inline std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;
  } else {
    return 0;
  }
  if (s.size() - i < n) return 0;
  const auto c1 = static_cast<unsigned char>(s[i + 1]);
  if (c1 < lo || c1 > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return 0;
  return n;
}

// True when `text` is well-formed UTF-8.
bool is_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

}  // namespace inkora
