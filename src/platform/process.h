#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "platform/result.h"

namespace ew::platform {

// Starts `program` without arguments in `working_folder`, its standard streams on the null device
// and the launcher's environment passed on. The process gets a session of its own and is not
// the launcher's child: it outlives the launcher and is never left for the launcher to reap.
// Gives the process id, or the system's error text when the program could not be started
// (a program the system refuses to run included).
Result<pid_t, std::string> start_detached(const std::filesystem::path& program,
                                          const std::filesystem::path& working_folder);

// This process's id, for names that must differ between launchers running at once.
pid_t current_process_id();

// Whether a process of this id runs, as far as this process can see.
bool process_runs(pid_t process);

}  // namespace ew::platform
