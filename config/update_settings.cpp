// The two update build settings, alone in their file: the test build of the host links its own
// definitions of these two functions ahead of this library, and the linker then never takes
// this member. Nothing else may live here.
#include "config.hpp"

#ifndef INKORA_UPDATE_DOMAIN
#error "INKORA_UPDATE_DOMAIN must be set by the build"
#endif
#ifndef INKORA_UPDATE_PUBKEY
#error "INKORA_UPDATE_PUBKEY must be set by the build"
#endif

namespace inkora {

std::string_view update_domain() { return INKORA_UPDATE_DOMAIN; }
std::string_view update_pubkey() { return INKORA_UPDATE_PUBKEY; }

}  // namespace inkora
