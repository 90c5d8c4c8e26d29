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

}  // namespace orla_cli

#endif
