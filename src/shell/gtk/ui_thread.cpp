#include "shell/gtk/ui_thread.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>

namespace ew {

void run_on_ui_thread(std::function<void()> job) {
  // Not g_main_context_invoke: from a worker it may run the job right there, whenever the loop
  // is between two iterations.
  if (g_main_context_is_owner(g_main_context_default()) != FALSE) {
    job();
    return;
  }
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(job)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void end_process(int code) {
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace ew
