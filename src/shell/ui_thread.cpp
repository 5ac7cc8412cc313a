/*
 * Posts jobs to the default GLib main context, and ends the process with _exit, so atexit handlers
 * and static destructors do not run.
 */
#include "shell/ui_thread.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace ew {

void run_on_ui_thread(std::function<void()> job) {
  // The heap copy belongs to the source; the destroy callback deletes it after the job runs or
  // when the source is dropped.
  auto* owned = new std::function<void()>(std::move(job));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void end_process(int code) {
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace ew
