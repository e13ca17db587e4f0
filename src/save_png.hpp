// Writes an exported PNG into the "Inkora" folder of the user's pictures.
#pragma once

#include <string>
#include <string_view>

#include "inkora/shell/result.hpp"
#include "inkora/shell/shell.hpp"

namespace inkora {

// The full path of the written file.
Result<std::string> save_png(const shell::AppHandle& app, std::string_view file_name,
                             std::string_view data_base64);

// Removes the partial pictures a killed export left in the folder exports go to.
void remove_picture_leftovers(const shell::AppHandle& app);

}  // namespace inkora
