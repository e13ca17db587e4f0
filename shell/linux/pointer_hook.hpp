// Feeds the web view's pointer events, every one, into the pointer trail.
#pragma once

#include <gtk/gtk.h>

#include "inkora/shell/pointer_trail.hpp"

namespace inkora::shell {

// Follows the primary button, a pen's tip and the first finger on `view`; `trail` outlives it.
// While one is pressed the view's windows stop merging motion, so each position is seen.
void follow_pointer(GtkWidget* view, PointerTrail& trail);

}  // namespace inkora::shell
