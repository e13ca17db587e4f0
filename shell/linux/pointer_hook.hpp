// Feeds the web view's pointer events, every one, into the pointer trail.
#pragma once

#include <gtk/gtk.h>

#include "inkora/shell/pointer_trail.hpp"

namespace inkora::shell {

// Follows the primary button, a pen's tip and the first finger on `view`; `trail` outlives it.
// The view's windows also stop merging motion, so each position the display sends is seen.
void follow_pointer(GtkWidget* view, PointerTrail& trail);

}  // namespace inkora::shell
