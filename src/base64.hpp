// Standard base64 (RFC 4648) with strict, canonical decoding.
#pragma once

#include <string>
#include <string_view>

#include "inkora/shell/result.hpp"

namespace inkora {

std::string base64_encode(std::string_view bytes);

// Padding required, no character outside the alphabet anywhere, spare bits zero.
Result<std::string> base64_decode(std::string_view text);

}  // namespace inkora
