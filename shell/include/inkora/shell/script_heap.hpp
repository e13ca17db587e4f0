// How far the web process's script heap may grow before it collects. JavaScriptCore sizes that
// from the machine's RAM, as if the page were alone on it: on 16 GB or more it lets a heap grow to
// about four times what it holds before a full collection, so a large board's every save (its
// whole text, made anew) piles up as garbage. Told of 1 GB, it grows a heap under a quarter of
// that by twice, as on a classroom machine of 2 to 8 GB, and only a larger one by less.
#pragma once

#include <cstdint>

namespace inkora::shell {

// The variable JavaScriptCore reads its RAM size from; the web process inherits the host's
// environment, and a value the user's environment already sets is left as it is.
inline constexpr const char* kScriptHeapRamEnv = "JSC_forceRAMSize";
// The RAM JavaScriptCore is told of: 1 GB. Over 2,000 strokes on a 30 MB board the web process
// then peaked at 21× the file instead of 31×. With 256 MB (peak 17×) a 5,000-stroke note's heap
// of about 150 MB already grew by only a quarter: it collected in full over and over, and a pan
// on it showed frames a third slower at the 95th percentile.
inline constexpr std::uint64_t kScriptHeapRamBytes = std::uint64_t{1} << 30;

// The RAM size to tell JavaScriptCore: the budget, or the machine's own where it has less.
std::uint64_t script_heap_ram(std::uint64_t machine_bytes);

}  // namespace inkora::shell
