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

/// Creates a temporary file from pattern (ending in XXXXXX, as for mkstemp) and registers it for removal,
/// both under the watcher's lock so that no signal can fall between them. Returns the descriptor and sets
/// path, or returns -1 with errno set.
int createTemporary(const std::string& pattern, std::string& path);

/// Renames a registered temporary file over destination and forgets it, under the watcher's lock.
/// Returns false with errno set when the rename fails (the file stays registered).
bool commitTemporary(const std::string& path, const std::string& destination);

/// Removes a registered temporary file and forgets it.
void discardTemporary(const std::string& path);

}  // namespace orla_cli

#endif
