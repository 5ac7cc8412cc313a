#include "shell/gtk/folder_picker.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "shell/gtk/ui_thread.h"

namespace ew {
namespace {

struct PendingPick {
  std::promise<std::optional<std::string>> result;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingPick> pending(static_cast<PendingPick*>(data));
  std::optional<std::string> folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
      // A choice that is no file-system path (a remote location) counts as none.
      if (gchar* path = g_file_get_path(file)) {
        folder = path;
        g_free(path);
      }
      g_object_unref(file);
    }
  }
  pending->result.set_value(std::move(folder));
  g_object_unref(dialog);
}

}  // namespace

std::optional<std::string> pick_folder_and_wait() {
  auto* pending = new PendingPick;
  auto answer = pending->result.get_future();
  run_on_ui_thread([pending] {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  return answer.get();
}

}  // namespace ew
