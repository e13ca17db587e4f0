// Minisign verification with libsodium.
#include "inkora/shell/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace inkora::shell::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Algorithm tags: the key's is always "Ed"; a signature's "ED" means the message was hashed.
constexpr std::string_view kLegacyAlg = "Ed";
constexpr std::string_view kHashedAlg = "ED";
constexpr std::size_t kKeyBlobBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBlobBytes = 2 + 8 + crypto_sign_BYTES;

// Splits at line feeds, dropping a carriage return before each; a final empty line goes.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == text.npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string hex_id(const std::array<std::uint8_t, 8>& id) {
  // Minisign shows key ids as the little-endian number in upper-case hex.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Reads the bytes from last to first, so bytes 01 02 … 08 print as "0807060504030201".
  for (std::size_t i = id.size(); i-- > 0;) {
    out += kHex[id[i] >> 4];
    out += kHex[id[i] & 0xF];
  }
  return out;
}

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
  // Four base64 characters hold at most three bytes, and the extra three cover unpadded input.
  // Example: 8 characters give a 9-byte buffer, and len then says how much is used.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // The end check rejects any text after the last base64 character that sodium_base642bin stopped
  // at, so trailing junk cannot pass unnoticed.
  if (sodium_init() < 0 ||
      sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return err("invalid base64");
  }
  out.resize(len);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  // Exactly two lines are required, so a file with extra lines fails. The comment line's text past
  // its prefix is never checked.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return err("invalid public key: expected a comment line and a key line");
  }
  auto blob = base64_decode(lines[1]);
  if (!blob || blob->size() != kKeyBlobBytes ||
      std::string_view(*blob).substr(0, 2) != kLegacyAlg) {
    return err("invalid public key: malformed key line");
  }
  PublicKey key;
  // Blob layout: a 2-byte algorithm tag, an 8-byte key id at offset 2, and the public key at
  // offset 10.
  std::memcpy(key.key_id.data(), blob->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), blob->data() + 10, key.key.size());
  return key;
}

Result<std::string> verify(const PublicKey& key, std::span<const std::uint8_t> message,
                           std::string_view signature_file) {
  const auto lines = lines_of(signature_file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return err("invalid signature file: expected four lines with the two comments");
  }
  auto blob = base64_decode(lines[1]);
  // The signature blob has the same 10-byte header as the key, followed by the 64-byte signature.
  if (!blob || blob->size() != kSignatureBlobBytes) {
    return err("invalid signature file: malformed signature line");
  }
  const std::string_view alg = std::string_view(*blob).substr(0, 2);
  if (alg != kLegacyAlg && alg != kHashedAlg) {
    return err("invalid signature file: unknown signature algorithm");
  }
  std::array<std::uint8_t, 8> id{};
  std::memcpy(id.data(), blob->data() + 2, id.size());
  // The key id is compared before any signature check, so a package signed with another key gets
  // an error that names both ids.
  if (id != key.key_id) {
    return err("the package is signed with key " + hex_id(id) + ", not with the update key " +
               hex_id(key.key_id));
  }
  const auto* sig = reinterpret_cast<const unsigned char*>(blob->data() + 10);
  int rc;
  // With "ED", the signature covers the 64-byte BLAKE2b digest of the message, not the message
  // itself.
  if (alg == kHashedAlg) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, message.data(), message.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig, hash, sizeof hash, key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig, message.data(), message.size(), key.key.data());
  }
  if (rc != 0)
    return err("signature verification failed: the package does not match its signature");

  auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) {
    return err("invalid signature file: malformed trusted comment signature");
  }
  const std::string_view trusted = lines[2].substr(kTrustedPrefix.size());
  // The trusted-comment signature covers the message signature's bytes followed by the comment
  // text. A comment moved from another signature file therefore fails here.
  std::string signed_text(reinterpret_cast<const char*>(sig), crypto_sign_BYTES);
  signed_text += trusted;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_text.data()),
                                  signed_text.size(), key.key.data()) != 0) {
    return err("signature verification failed: the trusted comment was altered");
  }
  // Returned only after both signatures pass. The text is the trusted comment without its prefix.
  return std::string(trusted);
}

}  // namespace inkora::shell::minisign
