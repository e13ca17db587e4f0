/*
 * Checks the Base64 codec and the file-name sanitizer against fixed input and output pairs. Base64
 * round-trips the standard test vectors, and its strict decoder must reject each malformed input
 * with an exact error text. The sanitizer maps each character to itself or to one dash.
 */
#include <gtest/gtest.h>

#include <string>

#include "base64.hpp"
#include "file_name.hpp"

namespace inkora {
namespace {

TEST(Base64, Rfc4648Vectors) {
  // Each pair is plain bytes and their encoding; the last holds a zero byte, so its length is
  // given explicitly.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\x00", 3), "+/8A"},
  };
  for (const auto& [plain, text] : vectors) {
    EXPECT_EQ(base64_encode(plain), text);
    auto d = base64_decode(text);
    // The decoder's error text is shown when a valid vector fails to decode.
    ASSERT_TRUE(d.ok()) << text << ": " << d.error();
    EXPECT_EQ(*d, plain);
  }
}

TEST(Base64, StrictDecodingErrors) {
  // Symbol numbers are byte values: 36 is '$', 10 a newline, 32 a space, 45 '-', and 61 '='. The
  // offset is that byte's index, lengths not a multiple of four fail before padding is looked at,
  // and a last symbol carrying nonzero unused bits is rejected.
  const std::pair<std::string, std::string> cases[] = {
      {"QUJ$", "Invalid symbol 36, offset 3."},
      {"Zm9v\nYg==", "Invalid symbol 10, offset 4."},
      {"Zm 9v", "Invalid symbol 32, offset 2."},
      {"-_8A", "Invalid symbol 45, offset 0."},  // URL-safe alphabet
      {"Zm=v", "Invalid symbol 61, offset 2."},  // padding in the middle
      {"Zm9v====", "Invalid symbol 61, offset 4."},
      {"Zm8==", "Invalid symbol 61, offset 4."},
      {"====", "Invalid symbol 61, offset 0."},
      {"Z", "Invalid input length: 1"},
      {"Zm9vY", "Invalid input length: 5"},
      {"Z===", "Invalid input length: 4"},
      {"Zg", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
  };
  for (const auto& [text, message] : cases) {
    auto d = base64_decode(text);
    ASSERT_FALSE(d.ok()) << text;
    EXPECT_EQ(d.error(), message) << text;
  }
}

TEST(SanitizeFileName, KeepsOnlySafeCharactersOnePerCharacter) {
  // Letters, digits, '-' and '_' pass; anything else becomes one dash per UTF-8 character, and
  // each byte that starts no valid character becomes a dash of its own.
  const std::pair<std::string, std::string> cases[] = {
      {"inkora-2025-03-07-14-05-p2", "inkora-2025-03-07-14-05-p2"},
      {"Test drawing.old", "Test-drawing-old"},
      {"../x", "---x"},
      {"C:\\a/b", "C--a-b"},
      {"caf\xc3\xa9", "caf-"},          // two bytes, one character
      {"\xf0\x9f\x98\x80_ok", "-_ok"},  // four bytes, one character
      {"", ""},
      {"\xff\xfe", "--"},  // stray bytes count one each
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_file_name(in), out) << in;
}

}  // namespace
}  // namespace inkora
