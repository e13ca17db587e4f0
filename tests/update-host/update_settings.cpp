// The update settings of the test build of the host: manifests from any host under
// .localhost, packages signed by the key made for this build tree.
#include "config.hpp"

namespace inkora {

std::string_view update_domain() { return "localhost"; }
std::string_view update_pubkey() { return INKORA_TEST_UPDATE_PUBKEY; }

}  // namespace inkora
