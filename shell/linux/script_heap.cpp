/*
 * Reads the machine's physical memory from sysconf and exports the script heap budget that
 * script_heap_ram derives from it, keeping any value already set.
 */
#include "script_heap.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "inkora/shell/script_heap.hpp"

namespace inkora::shell {

void budget_script_heap() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  // If either sysconf reading fails, script_heap_ram is given 0.
  const std::uint64_t machine =
      pages > 0 && page_size > 0
          ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size)
          : 0;
  ::setenv(kScriptHeapRamEnv, std::to_string(script_heap_ram(machine)).c_str(), 0);
}

}  // namespace inkora::shell
