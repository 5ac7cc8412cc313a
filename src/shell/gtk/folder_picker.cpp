/*
 * Shows a native folder chooser on the UI thread and hands the answer to a waiting thread through
 * a promise; a heap-held pending pick carries both the promise and the dialog between the two
 * threads.
 */
#include "shell/gtk/folder_picker.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/ui_thread.h"

namespace ew {
namespace {

struct PendingPick {
  std::promise<std::optional<std::string>> result;
  GObjectPtr<GtkFileChooserNative> dialog;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes over the pending pick made in pick_folder_and_wait; when it goes, the dialog's reference
  // goes with it.
  std::unique_ptr<PendingPick> pending(static_cast<PendingPick*>(data));
  std::optional<std::string> folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (const GObjectPtr<GFile> file{gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))}) {
      // A choice that is no file-system path (a remote location) counts as none.
      if (const GObjectPtr<gchar, g_free> path{g_file_get_path(file.get())}) folder = path.get();
    }
  }
  // Any response but accept, such as cancelling or closing the dialog, leaves the value empty.
  pending->result.set_value(std::move(folder));
}

}  // namespace

std::optional<std::string> pick_folder_and_wait() {
  auto* pending = new PendingPick;
  auto answer = pending->result.get_future();
  run_on_ui_thread([pending] {
    // Let go with the pending pick when the player answers.
    pending->dialog.reset(gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                      nullptr, nullptr));
    g_signal_connect(pending->dialog.get(), "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->dialog.get()));
  });
  // Blocks until on_response sets the promise.
  return answer.get();
}

}  // namespace ew
