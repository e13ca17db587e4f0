// Reading the body of a request the page posted to the app scheme.
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <string>

#include "inkora/shell/result.hpp"

namespace inkora::shell {

// Reads a request's body onto `into` on the calling thread (the intake's worker): GIO reads a
// body that is no pollable stream on a thread anyway. Within the room reserved in `into` the
// bytes go straight into place, so `into` is never copied while it fits; past `limit` bytes in
// all it stops reading (one byte past it, to know).
Result<void> read_body(GInputStream* stream, std::string& into, std::size_t limit);

}  // namespace inkora::shell
