// The bash completion script, written from the command's own option tables so that it names exactly
// the commands, options and values the program takes.
#ifndef ORLA_CLI_COMPLETION_H
#define ORLA_CLI_COMPLETION_H

#include <CLI/CLI.hpp>

#include <string>

namespace orla_cli {

/// The script for bash-completion (installed as share/bash-completion/completions/orla).
std::string bashCompletion(const CLI::App& app);

}  // namespace orla_cli

#endif
