// The desktop's URL handler: GIO's default application for the address's scheme. The address
// goes to it as one argument; no shell ever sees it.
#include <gio/gio.h>

#include <string>

#include "inkora/shell/core.hpp"

namespace inkora::shell {

Result<void> platform_open_url(std::string_view url) {
  const std::string address(url);
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) return {};
  std::string message = error != nullptr ? error->message : "no handler for the address";
  if (error != nullptr) g_error_free(error);
  return err(std::move(message));
}

}  // namespace inkora::shell
