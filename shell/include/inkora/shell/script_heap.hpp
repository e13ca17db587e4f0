// How far the web process's script heap may grow before it collects. JavaScriptCore sizes that
// from the machine's RAM, as if the page were alone on it: on 16 GB or more it lets a heap grow to
// about four times what it holds before a full collection, so a large board's every save (its
// whole text, made anew) piles up as garbage. Told of less RAM, it grows a large heap by about a
// quarter and a small one (an ordinary board, under about 64 MB) by twice, as before.
#pragma once

#include <cstdint>

namespace inkora::shell {

// The variable JavaScriptCore reads its RAM size from; the web process inherits the host's
// environment, and a value the user's environment already sets is left as it is.
inline constexpr const char* kScriptHeapRamEnv = "JSC_forceRAMSize";
// The RAM JavaScriptCore is told of: 256 MB. With it the web process's peak over 2,000 strokes on
// a 30 MB board fell from 31× the file to 17×, with no frame of pan or live ink slower.
inline constexpr std::uint64_t kScriptHeapRamBytes = std::uint64_t{256} << 20;

// The RAM size to tell JavaScriptCore: the budget, or the machine's own where it has less.
std::uint64_t script_heap_ram(std::uint64_t machine_bytes);

}  // namespace inkora::shell
