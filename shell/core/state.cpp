// Managed state keyed by type: one value per type, found again by the type alone.
#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "inkora/shell/shell.hpp"

namespace inkora::shell {
namespace {

// When demangling fails (status other than 0), the given text comes back unchanged, so the message
// still names something.
std::string readable_type(std::string_view mangled) {
  std::string name(mangled);
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : name;
}

}  // namespace

// A linear search under the lock. A second `put` for the same type is refused, and the first value
// stays.
Result<void> StateMap::put(std::type_index t, std::string_view type_name, std::shared_ptr<void> v) {
  std::lock_guard lock(mutex_);
  for (const auto& [type, value] : items_) {
    if (type == t) {
      return err("state for type `" + readable_type(type_name) + "` is already managed");
    }
  }
  items_.emplace_back(t, std::move(v));
  return {};
}

// Null means no value was ever put for this type.
std::shared_ptr<void> StateMap::find(std::type_index t) const {
  std::lock_guard lock(mutex_);
  for (const auto& [type, value] : items_) {
    if (type == t) return value;
  }
  return nullptr;
}

// Builds only the message; the caller decides when the missing state is an error.
Error StateMap::missing(std::string_view key, std::string_view type_name) {
  return err("state not managed for field `" + std::string(key) + "`; call manage() with `" +
             readable_type(type_name) + "` before using it");
}

}  // namespace inkora::shell
