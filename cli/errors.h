// Errors of the command: a usage error (bad option or value) exits with 2, every other failure with 1.
#ifndef ORLA_CLI_ERRORS_H
#define ORLA_CLI_ERRORS_H

#include <stdexcept>
#include <string>

namespace orla_cli {

struct CliError : std::runtime_error {
  int exitCode;
  CliError(int code, const std::string& message) : std::runtime_error(message), exitCode(code) {}
};

struct UsageError : CliError {
  explicit UsageError(const std::string& message) : CliError(2, message) {}
};

struct Failure : CliError {
  explicit Failure(const std::string& message) : CliError(1, message) {}
};

/// The reader of a stream output went away (a pipe into `head`): the command ends as the other tools do,
/// quietly by SIGPIPE, instead of reporting an error of its own.
struct BrokenPipe : Failure {
  explicit BrokenPipe(const std::string& message) : Failure(message) {}
};

}  // namespace orla_cli

#endif
