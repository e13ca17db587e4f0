#pragma once

#include <string>
#include <string_view>

namespace inkora {

// Keeps A-Z, a-z, 0-9 and "_"; every other character (a Unicode scalar value, not a byte)
// becomes one "-". The result cannot name a folder, a drive or a hidden file.
std::string sanitize_file_name(std::string_view text);

}  // namespace inkora
