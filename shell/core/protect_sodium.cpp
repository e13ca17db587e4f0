// UserSecretBox on libsodium's secretbox (XSalsa20-Poly1305).
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>

#include "inkora/shell/files.hpp"
#include "inkora/shell/protect.hpp"

namespace inkora::shell {

namespace {

// Wipes the key when it goes out of scope.
struct Key {
  unsigned char bytes[crypto_secretbox_KEYBYTES];
  ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

Error os_error(int code) { return err(std::system_category().message(code)); }

constexpr const char* kDamaged = "the protection key file is damaged";

Result<void> read_exact(int fd, unsigned char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return os_error(errno);
    if (r == 0) return err(kDamaged);
    got += std::size_t(r);
  }
  return {};
}

// What reading the key file found. Only a missing or malformed file may be replaced, and a
// foreign one (a link, or a file of another user's, who would know the key) set aside: any other
// failure (too many open files, a passing read error) must leave the key that opens every
// sealed value in place.
enum class KeyFile { loaded, missing, malformed, foreign, failed };

constexpr const char* kForeign = "the protection key file is not this user's own";

struct KeyRead {
  KeyFile state;
  Error error;
};

KeyRead load_key(const std::filesystem::path& file, Key& key) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    if (code == ELOOP) return {KeyFile::foreign, err(kForeign)};
    return {code == ENOENT ? KeyFile::missing : KeyFile::failed, os_error(code)};
  }
  struct stat st {};
  KeyRead r{KeyFile::loaded, {}};
  if (::fstat(fd, &st) != 0) {
    r = {KeyFile::failed, os_error(errno)};
  } else if (st.st_uid != ::geteuid()) {
    r = {KeyFile::foreign, err(kForeign)};
  } else if (!S_ISREG(st.st_mode) || st.st_size != crypto_secretbox_KEYBYTES) {
    r = {KeyFile::malformed, err(kDamaged)};
  } else if ((st.st_mode & 0077) != 0 && ::fchmod(fd, 0600) != 0) {
    // Readable by others and not ours to tighten: a key anyone can read protects nothing.
    r = {KeyFile::failed, err("the protection key file is readable by other users")};
  } else if (auto read = read_exact(fd, key.bytes, sizeof key.bytes); !read) {
    r = {read.error() == kDamaged ? KeyFile::malformed : KeyFile::failed, Error{read.error()}};
  }
  ::close(fd);
  return r;
}

// Creates the key file (0600) unless another caller made it first; then reads it. A key file
// that is malformed (damaged, cut short) is replaced: boxes sealed with it are lost either way,
// and keeping it would fail every later save.
Result<void> load_or_create_key(const std::filesystem::path& file, Key& key) {
  KeyRead first = load_key(file, key);
  if (first.state == KeyFile::loaded) return {};
  if (first.state == KeyFile::failed) return first.error;
  // One creator at a time in this process: threads share the temporary name, and two
  // replacements would leave one of them sealing with a key that is gone.
  static std::mutex creating;
  std::lock_guard lock(creating);
  KeyRead again = load_key(file, key);  // made while this thread waited?
  if (again.state == KeyFile::loaded) return {};
  if (again.state == KeyFile::failed) return again.error;
  if (again.state == KeyFile::foreign) {
    // Kept for whoever wants to look, out of the way of the key made now.
    const std::filesystem::path aside = file.string() + ".foreign-" + std::to_string(::getpid()) +
                                        "-" + std::to_string(::time(nullptr));
    if (::rename(file.c_str(), aside.c_str()) != 0) return os_error(errno);
  }
  const bool replace = again.state == KeyFile::malformed;
  if (auto r = create_private_dirs(file.parent_path()); !r) return r;
  const std::filesystem::path tmp = file.string() + ".new-" + std::to_string(::getpid());
  // Made afresh, never through a link or into a file someone else planted at the name.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return os_error(errno);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return os_error(errno);
  Key fresh;
  crypto_secretbox_keygen(fresh.bytes);
  std::size_t done = 0;
  while (done < sizeof fresh.bytes) {
    const ssize_t w = ::write(fd, fresh.bytes + done, sizeof fresh.bytes - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      const int code = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return os_error(code);
    }
    done += std::size_t(w);
  }
  if (::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return os_error(code);
  }
  ::close(fd);
  if (replace) {
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
      const int code = errno;
      ::unlink(tmp.c_str());
      return os_error(code);
    }
  } else {
    // link() refuses to replace: a key another process made first stays, and we read that one.
    if (::link(tmp.c_str(), file.c_str()) != 0 && errno != EEXIST) {
      const int code = errno;
      ::unlink(tmp.c_str());
      return os_error(code);
    }
    ::unlink(tmp.c_str());
  }
  KeyRead made = load_key(file, key);
  if (made.state != KeyFile::loaded) return made.error;
  return {};
}

bool sodium_ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

Result<std::string> UserSecretBox::seal(std::string_view plain) const {
  if (!sodium_ready()) return err("the protection library could not start");
  Key key;
  if (auto r = load_or_create_key(key_file_, key); !r) return Error{r.error()};
  std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        key.bytes);
  return out;
}

Result<std::string> UserSecretBox::open(std::string_view sealed, bool* passing) const {
  if (passing) *passing = !sodium_ready();
  if (!sodium_ready()) return err("the protection library could not start");
  if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return err("the protected value is damaged");
  Key key;
  if (KeyRead r = load_key(key_file_, key); r.state != KeyFile::loaded) {
    if (passing) *passing = r.state == KeyFile::failed;
    return r.error;
  }
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
  std::string out(sealed.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(
          reinterpret_cast<unsigned char*>(out.data()), nonce + crypto_secretbox_NONCEBYTES,
          sealed.size() - crypto_secretbox_NONCEBYTES, nonce, key.bytes) != 0) {
    sodium_memzero(out.data(), out.size());
    return err("the protected value was not sealed for this user");
  }
  return out;
}

}  // namespace inkora::shell
