// Test automation (--automation): WebKitWebDriver drives the window's own web view.
#pragma once

#include <webkit2/webkit2.h>

#include "inkora/shell/core.hpp"

namespace inkora::shell {

// Lets a driver start sessions in `context`; each is handed the view `*view` holds then.
// `core` and `view` outlive the context.
void allow_automation(WebKitWebContext* context, const ShellCore& core, WebKitWebView* const* view);

}  // namespace inkora::shell
