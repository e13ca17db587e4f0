// Per-user data protection: seals short secrets so that only this user's key opens them.
// The key is 32 random bytes in a file only the user can read, made on first use.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "inkora/shell/result.hpp"

namespace inkora::shell {

class UserSecretBox {
 public:
  explicit UserSecretBox(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

  // Nonce followed by the authenticated ciphertext; creates the key file when it is missing.
  Result<std::string> seal(std::string_view plain) const;
  // The plain bytes, or an error when there is no key or the box was not sealed with it.
  // `passing`, when given, tells whether the failure may pass: the key file is there but could
  // not be read just now (too many open files, a read error, no access), so the value may open
  // later and must be kept. A missing or damaged key, or another key, never opens it.
  Result<std::string> open(std::string_view sealed, bool* passing = nullptr) const;

 private:
  std::filesystem::path key_file_;
};

}  // namespace inkora::shell
