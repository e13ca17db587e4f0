// Builds the application context the shell runs with.
#pragma once

#include "assets.hpp"
#include "inkora/shell/context.hpp"

namespace inkora {

// The large-icon size of this platform's window icons.
inline constexpr int kLargeIconSize = 32;

// Every part from constants, in a fixed order. A built-in text that fails to parse throws
// std::runtime_error (start-up turns that into a fatal stop); nothing else fails.
shell::AppContext build_app_context(const EmbeddedAssets& assets);

}  // namespace inkora
