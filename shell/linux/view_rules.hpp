// What the web view may do of its own accord: which pages it shows and which menu it offers.
#pragma once

#include <webkit2/webkit2.h>

namespace inkora::shell {

// Keeps `view` on the app's own pages, never reloaded or stepped through its history, with no
// menu of its own but a text field's editing entries.
void apply_view_rules(WebKitWebView* view);

}  // namespace inkora::shell
