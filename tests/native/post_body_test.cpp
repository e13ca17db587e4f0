// Reading a posted body: straight into the room made for it, and no further than the bound.
#include "post_body.hpp"

#include <gtest/gtest.h>

#include <string>

namespace inkora::shell {
namespace {

// Wraps a memory stream over the text's bytes with no destroy function, so the text must outlive
// the Stream; each test declares its body first.
struct Stream {
  explicit Stream(const std::string& text)
      : stream(g_memory_input_stream_new_from_data(text.data(), gssize(text.size()), nullptr)) {}
  ~Stream() { g_object_unref(stream); }
  // Bytes taken from the stream so far.
  goffset taken() const { return g_seekable_tell(G_SEEKABLE(stream)); }
  GInputStream* stream;
};

// Reserving room for all five bodies and comparing data() afterwards shows read_body appended into
// the existing capacity without reallocating. Each body, at 3 MiB plus 17 bytes, takes more than
// one read.
TEST(PostBody, GoesIntoItsRoomWithoutMovingTheText) {
  constexpr std::size_t kBodies = 5;
  const std::string body(3 * 1024 * 1024 + 17, 'b');  // more than one read of the reader
  std::string text;
  text.reserve(kBodies * body.size());
  const char* place = text.data();
  for (std::size_t i = 0; i < kBodies; ++i) {
    Stream s(body);
    ASSERT_TRUE(read_body(s.stream, text, std::size_t{1} << 30).ok());
  }
  EXPECT_EQ(text.size(), kBodies * body.size());
  EXPECT_EQ(text.data(), place) << "the text was copied while it fit its room";
  EXPECT_EQ(text, std::string(kBodies * body.size(), 'b'));
}

// Refused bodies are read at most one byte past the limit. For example, a 4097-byte body with a
// 4096 limit fails after taking no more than 4097 bytes. An empty body succeeds with empty text.
TEST(PostBody, GrowsWithoutRoomAndStopsReadingPastTheBound) {
  struct Case {
    const char* what;
    std::size_t body, limit;
    bool ok;
  };
  const Case cases[] = {
      {"no room, under the bound", 5'000'000, 6'000'000, true},
      {"exactly the bound", 4096, 4096, true},
      {"one byte past", 4097, 4096, false},
      {"far past", 40'000'000, 1'000'000, false},
      {"empty", 0, 10, true},
  };
  for (const Case& c : cases) {
    const std::string body(c.body, 'x');
    Stream s(body);
    std::string text;
    const auto r = read_body(s.stream, text, c.limit);
    EXPECT_EQ(r.ok(), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(text, body) << c.what;
    } else {
      EXPECT_EQ(r.error(), "invoke refused: message too large") << c.what;
      EXPECT_LE(std::size_t(s.taken()), c.limit + 1) << c.what << ": read past the bound";
    }
  }
}

}  // namespace
}  // namespace inkora::shell
