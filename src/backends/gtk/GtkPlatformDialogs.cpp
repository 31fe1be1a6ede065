// Message boxes: a modal GTK dialog over the window they belong to, or a
// line on standard error where there is no display to show one on.
#include <cstdio>
#include <string>

#include "GtkPlatform.h"
#include "GtkPlatformRecords.h"
#include "MessageDialog.h"

namespace velmora::gtk {

platform::MessageBoxResult GtkPlatform::ShowMessageBox(const platform::MessageBoxRequest& request) {
    const std::string text = DialogText(request.text);
    if (!EnsureGtk()) {
        // Without a display the report still has to reach someone.
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), text.c_str());
        return EscapeAnswer(request.buttons);
    }
    const WidgetPtr dialog = NewMessageDialog(DialogParent(request), request, text);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog.get()));
    return AnswerOf(response).value_or(EscapeAnswer(request.buttons));
}

GtkWindow* GtkPlatform::DialogParent(const platform::MessageBoxRequest& request) {
    if (request.taskModal) return nullptr;
    TopLevel* owner = FindGtkWindow(request.owner);
    if (!owner) owner = FindGtkWindow(ActiveWindow());
    return owner ? GTK_WINDOW(owner->window.get()) : nullptr;
}

}  // namespace velmora::gtk
