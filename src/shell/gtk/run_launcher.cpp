/*
 * Starts the program. The application configuration is built on a worker thread with an 8 MiB
 * stack, which is joined before use. The GTK shell is then built from that configuration and given
 * the main thread. Any failure on the way, including a std::exception thrown by build_app_context,
 * is printed to standard error and ends the process with code 101.
 */
#include "shell/gtk/run_launcher.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <optional>

#include "shell/app_context.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/ui_thread.h"

namespace ew {
namespace {

constexpr int kStartupFailed = 101;
constexpr std::size_t kStartupStack = 0x800000;

struct StartupJob {
  // Empty until the thread runs; then holds either the configuration or the failure text.
  std::optional<Result<AppContext, std::string>> built;
};

void* build_on_startup_thread(void* data) {
  auto& job = *static_cast<StartupJob*>(data);
  try {
    // An exception must not escape the thread function, so it is turned into a failed result.
    job.built.emplace(build_app_context());
  } catch (const std::exception& error) {
    job.built.emplace(fail(std::string(error.what())));
  }
  return nullptr;
}

// The configuration, built on a short-lived thread with a stack of its own size.
AppContext build_configuration() {
  StartupJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kStartupStack);
  pthread_t thread;
  const int started = pthread_create(&thread, &attributes, build_on_startup_thread, &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    std::cerr << "the start-up thread cannot be created: " << std::strerror(started) << "\n";
    end_process(kStartupFailed);
  }
  // After the join the thread has finished writing job, so it may be read here.
  pthread_join(thread, nullptr);
  // A missing result and a failed one both end the process; the error text is printed only when a
  // result exists.
  if (!job.built || !job.built->ok()) {
    std::cerr << "building the application configuration failed"
              << (job.built ? ": " + job.built->error() : std::string()) << "\n";
    end_process(kStartupFailed);
  }
  return std::move(job.built->value());
}

}  // namespace

void run_launcher() {
  auto shell = GtkShell::build(build_configuration());
  if (!shell) {
    std::cerr << "the launcher window: " << shell.error() << "\n";
    end_process(kStartupFailed);
  }
  // The shell serves the page until the process ends; it is never destroyed.
  shell.value().release()->run();
}

}  // namespace ew
