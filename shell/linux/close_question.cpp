/*
 * Builds the modal warning a window shows when its notes cannot be written, and turns the dialog's
 * response into a single call of the caller's callback. The callback is stored on the dialog under
 * a data key, so it is freed with the dialog. on_response moves it out, destroys the dialog, then
 * calls it, so a dialog destroyed any other way frees the callback without calling it.
 */
#include "close_question.hpp"

#include <utility>

namespace inkora::shell {
namespace {

constexpr const char* kTitle = "Notes not saved";
constexpr const char* kHeading = "Your latest notes are not saved";
constexpr const char* kKeep = "_Keep open";
constexpr const char* kClose = "_Close anyway";
// The response id of "Close anyway"; every other response, including the window being closed,
// answers false.
constexpr gint kCloseResponse = 1;
constexpr const char* kAnsweredKey = "inkora-answered";

using Answered = std::function<void(bool)>;

void on_response(GtkDialog* dialog, gint response, gpointer) {
  auto* held = static_cast<Answered*>(g_object_get_data(G_OBJECT(dialog), kAnsweredKey));
  // Moved out before the destroy, which runs the deleter on the held callback.
  Answered answered = held != nullptr ? std::move(*held) : Answered();
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (answered) answered(response == kCloseResponse);
}

}  // namespace

GtkWidget* ask_close_unsaved(GtkWindow* parent, const std::string& reason,
                             std::function<void(bool close)> answered) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_NONE, "%s", kHeading);
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      "They could not be written to disk: %s.\n\nInkora keeps trying while the window is open. "
      "If you close it now, what was drawn since the last save is lost.",
      reason.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), kTitle);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), kClose, kCloseResponse, kKeep, GTK_RESPONSE_CANCEL,
                         nullptr);
  // Return keeps the window: a stray press never costs the notes.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  g_object_set_data_full(G_OBJECT(dialog), kAnsweredKey, new Answered(std::move(answered)),
                         [](gpointer p) { delete static_cast<Answered*>(p); });
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);
  gtk_widget_show_all(dialog);
  return dialog;
}

}  // namespace inkora::shell
