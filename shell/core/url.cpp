// The URL Standard's basic parser for an input without a base.
#include "inkora/shell/url.hpp"

#include <charconv>
#include <string_view>

#include "url_parts.hpp"

namespace inkora::shell {
namespace {

using namespace url_parts;

// The message for any input that has no scheme.
constexpr std::string_view kRelativeWithoutBase = "relative URL without a base";
constexpr std::string_view kInvalidPort = "invalid port number";

// The largest port number a TCP or UDP port can have.
constexpr std::uint32_t kMaxPort = 65535;

// A port equal to the scheme's default is dropped from the URL.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// ---- paths ----

bool is_windows_drive_letter(std::string_view s, bool normalized) {
  // The normalized form takes only ':'; otherwise '|' counts too, so "C|" in a file path later
  // becomes "C:".
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}
// Compares character by character through `lower`, so different lengths never match.
bool equals_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
// Percent-encoded dots count as dots in any case: "%2E" is a single dot and ".%2e" a double one.
bool is_single_dot(std::string_view s) { return s == "." || equals_ci(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ci(s, ".%2e") || equals_ci(s, "%2e.") || equals_ci(s, "%2e%2e");
}

// A file URL whose only segment is a drive letter keeps it, so ".." after "/C:" stays at "/C:".
void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_windows_drive_letter(url.path[0], true)) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

// One state per step of the parser. A state that sets `--p` makes the next state see the same
// character again.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
         scheme == "ws" || scheme == "wss";
}

// An opaque path is a single string. Otherwise each segment gets a leading '/': {"a", "b"} gives
// "/a/b", and no segments give "".
std::string Url::pathname() const {
  if (opaque_path) return path.empty() ? std::string() : path.front();
  std::string out;
  for (const auto& seg : path) {
    out += '/';
    out += seg;
  }
  return out;
}

// Userinfo appears only when a username or password is set, and the ':' only when the password is
// non-empty.
std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += "@";
    }
    out += *host;
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
  } else if (!opaque_path && path.size() > 1 && path.front().empty()) {
    out += "/.";
  }
  out += pathname();
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

Result<Url> parse_url(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string input;
  input.reserve(raw.size());
  for (char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }

  Url url;
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const std::size_t size = input.size();
  // The end is tracked by `eof`, not by this character, so a real NUL in the input is not taken
  // for the end; checks test `!eof` first.
  constexpr char kEof = '\0';
  bool special = false;

  // The loop runs once with p == size, so each state sees the end. Stepping back relies on
  // unsigned wraparound: 0 - 1 wraps, and the `++p` that follows brings it back to 0.
  for (std::size_t p = 0;; ++p) {
    const bool eof = p >= size;
    const char c = eof ? kEof : input[p];
    const auto remaining_starts_with = [&](char x) { return p + 1 < size && input[p + 1] == x; };
    switch (state) {
      case State::SchemeStart:
        if (!eof && is_alpha(c)) {
          buffer += lower(c);
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;
      case State::Scheme:
        if (!eof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
          buffer += lower(c);
        } else if (!eof && c == ':') {
          url.scheme = buffer;
          special = is_special_scheme(url.scheme);
          buffer.clear();
          if (url.scheme == "file") {
            state = State::File;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state = State::PathOrAuthority;
            ++p;
          } else {
            // A non-special scheme with no '/' after the ':', as in "mailto:x", gets one opaque
            // path string.
            url.opaque_path = true;
            url.path.assign(1, std::string());
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          state = State::NoScheme;
          // With no ':' ending the scheme, parsing restarts from the beginning with no scheme,
          // where it fails.
          p = static_cast<std::size_t>(-1);
        }
        break;
      case State::NoScheme:
        // Every input without a scheme ends here, since there is no base.
        return err(std::string(kRelativeWithoutBase));
      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts_with('/')) {
          ++p;
        } else {
          --p;
        }
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        if (eof || (c != '/' && c != '\\')) {
          state = State::Authority;
          --p;
        }
        break;
      case State::PathOrAuthority:
        if (c == '/' && !eof) {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::Authority:
        if (!eof && c == '@') {
          // After a second '@' the earlier text is kept with a %40 in front, so only the last '@'
          // ends the userinfo.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (std::size_t i = 0; i < buffer.size(); ++i) {
            // Only the first ':' splits the username from the password; later ones go into the
            // password.
            if (buffer[i] == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode(password_token_seen ? url.password : url.username,
                           std::string_view(buffer).substr(i, 1), in_userinfo_set);
          }
          buffer.clear();
        } else if (eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return err(std::string(kEmptyHost));
          // Steps back to the start of the buffered text, so `Host` reads the authority again, now
          // without the userinfo.
          p -= buffer.size() + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += c;
        }
        break;
      case State::Host:
        // A ':' inside brackets belongs to an IPv6 address, not to a port.
        if (!eof && c == ':' && !inside_brackets) {
          if (buffer.empty()) return err(std::string(kEmptyHost));
          auto host = parse_host(buffer, !special);
          if (!host) return err(host.error());
          url.host = std::move(*host);
          buffer.clear();
          state = State::Port;
        } else if (eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return err(std::string(kEmptyHost));
          auto host = parse_host(buffer, !special);
          if (!host) return err(host.error());
          url.host = std::move(*host);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += c;
        }
        break;
      case State::Port:
        if (!eof && is_digit(c)) {
          buffer += c;
        } else if (eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            // Digits are added one at a time and checked after each, so the value never overflows:
            // "65536" fails at its last digit, while "080" gives 80.
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              if (port > kMaxPort) return err(std::string(kInvalidPort));
            }
            const auto dflt = default_port(url.scheme);
            if (dflt && *dflt == port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          // Any other character in the port, as in ":8a", fails.
          return err(std::string(kInvalidPort));
        }
        break;
      case State::File:
        url.scheme = "file";
        special = true;
        // A file URL always has a host, empty unless one is given.
        url.host = std::string();
        if (!eof && (c == '/' || c == '\\')) {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileSlash:
        if (!eof && (c == '/' || c == '\\')) {
          state = State::FileHost;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileHost:
        if (eof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer, false)) {
            // The drive letter stays in the buffer and becomes the first path segment.
            state = State::Path;
          } else if (buffer.empty()) {
            url.host = std::string();
            state = State::PathStart;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return err(host.error());
            // "localhost" is stored as an empty host.
            url.host = *host == "localhost" ? std::string() : std::move(*host);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += c;
        }
        break;
      case State::PathStart:
        // For special schemes, one leading '/' or '\\' is consumed; anything else goes to `Path`
        // to be read again.
        if (special) {
          state = State::Path;
          if (eof || (c != '/' && c != '\\')) --p;
        } else if (!eof && c == '?') {
          url.query = std::string();
          state = State::Query;
        } else if (!eof && c == '#') {
          url.fragment = std::string();
          state = State::Fragment;
        } else if (!eof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;
      case State::Path:
        if (eof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = !eof && (c == '/' || (special && c == '\\'));
          // ".." removes the last segment, and at the end adds an empty one: {"a", "b"} with ".."
          // gives {"a", ""}, printed "/a/".
          if (is_double_dot(buffer)) {
            shorten_path(url);
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path.emplace_back();
          } else {
            // Only the first segment of a file path is normalized, so "C|" becomes "C:".
            if (url.scheme == "file" && url.path.empty() &&
                is_windows_drive_letter(buffer, false)) {
              buffer[1] = ':';
            }
            url.path.push_back(buffer);
          }
          buffer.clear();
          if (!eof && c == '?') {
            url.query = std::string();
            state = State::Query;
          } else if (!eof && c == '#') {
            url.fragment = std::string();
            state = State::Fragment;
          }
        } else {
          // Characters are encoded one by one into the current segment.
          percent_encode(buffer, std::string_view(&input[p], 1), in_path_set);
        }
        break;
      case State::OpaquePath:
        if (!eof && c == '?') {
          url.query = std::string();
          state = State::Query;
        } else if (!eof && c == '#') {
          url.fragment = std::string();
          state = State::Fragment;
        } else if (!eof) {
          percent_encode(url.path.front(), std::string_view(&input[p], 1), in_c0_control_set);
        }
        break;
      case State::Query:
        if (eof || c == '#') {
          // The whole query is collected first and encoded in one go, with special schemes using
          // their own set.
          percent_encode(*url.query, buffer, special ? in_special_query_set : in_query_set);
          buffer.clear();
          if (!eof) {
            url.fragment = std::string();
            state = State::Fragment;
          }
        } else {
          buffer += c;
        }
        break;
      case State::Fragment:
        // A fragment holds every character to the end, including further '#'.
        if (!eof) percent_encode(*url.fragment, std::string_view(&input[p], 1), in_fragment_set);
        break;
    }
    // A state that stepped back at the end sees the end once more.
    if (p == size) break;
  }
  return url;
}

}  // namespace inkora::shell
