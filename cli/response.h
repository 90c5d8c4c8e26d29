// `orla response`: the impulse and frequency responses of one rendering, measured through the library and
// printed as CSV or JSON.
#ifndef ORLA_CLI_RESPONSE_H
#define ORLA_CLI_RESPONSE_H

#include <CLI/CLI.hpp>

#include <array>
#include <string>
#include <vector>

#include "orla/parameters.h"

namespace orla_cli {

class ResponseCommand {
 public:
  /// Adds the subcommand and its options to app.
  explicit ResponseCommand(CLI::App& app);
  bool parsed() const { return command_->parsed(); }
  CLI::App* command() const { return command_; }
  /// Measures and writes; throws CliError.
  void run() const;

 private:
  CLI::App* command_;
  std::string file_, layout_ = "5.1", output_ = "headphones", format_, eq_;
  uint32_t rate_ = 48000;
  double from_ = 10.0, to_ = 0.0, amplitude_ = 1.0;
  size_t points_ = 0;
  std::vector<double> frequencies_;
  bool impulses_ = false, bypass_ = false;
  std::vector<std::string> raw_;
  std::array<std::string, orla::kParameterCount> texts_;
  std::array<CLI::Option*, orla::kParameterCount> options_{};
};

}  // namespace orla_cli

#endif
