// Whole reads and writes on a file descriptor, retried across interrupted calls and short transfers.
#ifndef ORLA_CLI_DESCRIPTOR_IO_H
#define ORLA_CLI_DESCRIPTOR_IO_H

#include <sys/types.h>

#include <cstddef>

namespace orla_cli {

/// Reads up to count bytes, fewer only at the end of the stream. Returns -1 on an error.
ssize_t readFully(int fd, char* out, size_t count);

/// Writes all count bytes; false on an error (a full disk, a closed pipe).
bool writeFully(int fd, const char* data, size_t count);

/// Opens /dev/null on any of the standard descriptors 0, 1 and 2 that is closed, so that no file the
/// command opens later can take one of their numbers (and receive messages or audio meant for them).
/// Call it first thing in main, before anything else is opened.
void openStandardDescriptors();

/// True when descriptor fd (0, 1 or 2) was closed when the command started: standard input or output
/// named as "-" is then refused rather than read from or written to /dev/null.
bool standardDescriptorWasClosed(int fd);

}  // namespace orla_cli

#endif
