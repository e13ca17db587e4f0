// Minisign signatures: public-key files, signature files (prehashed "ED" and legacy "Ed"),
// and their verification, trusted comment included.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "inkora/shell/result.hpp"

namespace inkora::shell::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The text of a public-key file: an untrusted comment line, then the base64 key line.
Result<PublicKey> parse_public_key(std::string_view file_text);

// Checks the signature file's text against the message: key id, the signature over the
// message (or its BLAKE2b-512 hash for "ED"), and the global signature over the trusted comment.
// Answers the trusted comment, which the signer vouches for together with the message.
Result<std::string> verify(const PublicKey& key, std::span<const std::uint8_t> message,
                           std::string_view signature_file);

// Standard base64 (with padding) to bytes; nothing on a malformed text.
Result<std::string> base64_decode(std::string_view text);

}  // namespace inkora::shell::minisign
