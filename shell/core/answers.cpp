// Large answers on their way to the page: held under a token until fetched.
#include <sodium.h>

#include "inkora/shell/core.hpp"

namespace inkora::shell {
namespace {

// Bytes of randomness in a token: a page cannot guess another page's answer.
constexpr std::size_t kTokenBytes = 16;

std::string new_token() {
  unsigned char bytes[kTokenBytes];
  randombytes_buf(bytes, sizeof bytes);
  char hex[2 * kTokenBytes + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

}  // namespace

std::string HeldAnswers::keep(Answer answer, Clock::time_point now) {
  drop_expired(now);
  while (!held_.empty() && bytes_ + answer.body.size() > max_bytes_) {
    bytes_ -= held_.front().answer.body.size();
    held_.pop_front();
  }
  std::string token = new_token();
  bytes_ += answer.body.size();
  held_.push_back({token, std::move(answer), now + kHeldAnswerLimit});
  return token;
}

std::optional<HeldAnswers::Answer> HeldAnswers::take(std::string_view token,
                                                     Clock::time_point now) {
  drop_expired(now);
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (it->token != token) continue;
    Answer answer = std::move(it->answer);
    bytes_ -= answer.body.size();
    held_.erase(it);
    return answer;
  }
  return std::nullopt;
}

void HeldAnswers::drop_expired(Clock::time_point now) {
  // Kept in order of their deadlines, which all have the same length.
  while (!held_.empty() && held_.front().until <= now) {
    bytes_ -= held_.front().answer.body.size();
    held_.pop_front();
  }
}

void HeldAnswers::clear() {
  held_.clear();
  bytes_ = 0;
}

std::optional<HeldAnswers::Clock::time_point> HeldAnswers::next_expiry() const {
  if (held_.empty()) return std::nullopt;
  return held_.front().until;
}

}  // namespace inkora::shell
