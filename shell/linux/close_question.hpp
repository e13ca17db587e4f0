// The question a window asks when it is closed while its latest notes cannot be written.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace inkora::shell {

// Shows, over `parent`, why the notes are not saved (`reason`) and offers to keep the window
// open (the default) or to close it anyway. `answered` gets true for "Close anyway" and false
// for "Keep open" or a question closed by itself; the dialog is gone by then. Destroying the
// dialog first answers nothing.
GtkWidget* ask_close_unsaved(GtkWindow* parent, const std::string& reason,
                             std::function<void(bool close)> answered);

}  // namespace inkora::shell
