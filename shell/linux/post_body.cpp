// Reading the body of a request the page posted to the app scheme.
#include "post_body.hpp"

#include <algorithm>
#include <array>

namespace inkora::shell {

Result<void> read_body(GInputStream* stream, std::string& into, std::size_t limit) {
  // One read: large enough that a body takes a few calls, small enough to be no second copy.
  constexpr std::size_t kReadBytes = std::size_t{1} << 20;
  // What is read when the room is full: mostly the end of the body, which needs no more room.
  constexpr std::size_t kProbeBytes = 16 * 1024;
  const auto failed = [](GError* error) -> Result<void> {
    std::string why = error != nullptr ? error->message : "cannot read the request's body";
    if (error != nullptr) g_error_free(error);
    return err(why);
  };
  for (;;) {
    const std::size_t at = into.size();
    if (at > limit) return err("invoke refused: message too large");
    GError* error = nullptr;
    if (at == into.capacity()) {
      // A message of undeclared length (or past its room) grows as a string does.
      std::array<char, kProbeBytes> probe;
      const gssize got = g_input_stream_read(stream, probe.data(), probe.size(), nullptr, &error);
      if (got < 0) return failed(error);
      if (got == 0) return {};
      into.reserve(std::min(limit + 1, std::max(2 * at, at + kReadBytes)));
      into.append(probe.data(), static_cast<std::size_t>(got));
      continue;
    }
    const std::size_t want = std::min({kReadBytes, into.capacity() - at, limit + 1 - at});
    into.resize(at + want);
    const gssize got = g_input_stream_read(stream, into.data() + at, want, nullptr, &error);
    into.resize(at + static_cast<std::size_t>(std::max<gssize>(got, 0)));
    if (got < 0) return failed(error);
    if (got == 0) return {};
  }
}

}  // namespace inkora::shell
