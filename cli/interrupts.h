// Hidden temporary outputs and the signals that must not leave them behind.
//
// The termination signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGPIPE, SIGXFSZ) are blocked in
// every thread and taken by one watcher thread: a signal sent to the process removes every registered
// temporary file, then ends the process by that same signal. A SIGPIPE or SIGXFSZ that a failing write
// raises stays pending on the writing thread, so the write itself reports EPIPE or EFBIG and the render
// fails with a message and the same cleanup.
#ifndef ORLA_CLI_INTERRUPTS_H
#define ORLA_CLI_INTERRUPTS_H

#include <string>

namespace orla_cli {

/// Blocks the termination signals in the calling thread and starts the watcher. Call it in the main
/// thread before any other thread starts, so that every later thread inherits the mask. Idempotent.
void startSignalWatcher();

/// Ends the process by SIGPIPE, as a tool whose reader went away does (quietly; a shell reports 141).
/// Where SIGPIPE was ignored when the command started, says message instead and returns the exit status 1.
int endByBrokenPipe(const std::string& message);

/// Creates a temporary file in the folder open as folder (a descriptor the caller keeps open until the
/// file is committed or discarded), named prefix followed by six random characters, and registers it for
/// removal, both under the watcher's lock so that no signal can fall between them. Returns the descriptor
/// (read-write) and sets name, or returns -1 with errno set.
int createTemporary(int folder, const std::string& prefix, std::string& name);

/// Renames a registered temporary file over destination in the same folder and forgets it, under the
/// watcher's lock. Returns false with errno set when the rename fails (the file stays registered).
bool commitTemporary(int folder, const std::string& name, const std::string& destination);

/// Removes a registered temporary file and forgets it.
void discardTemporary(int folder, const std::string& name);

}  // namespace orla_cli

#endif
