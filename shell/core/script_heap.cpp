#include "inkora/shell/script_heap.hpp"

#include <algorithm>

namespace inkora::shell {

std::uint64_t script_heap_ram(std::uint64_t machine_bytes) {
  // Unknown (0): the budget alone.
  return machine_bytes == 0 ? kScriptHeapRamBytes : std::min(machine_bytes, kScriptHeapRamBytes);
}

}  // namespace inkora::shell
