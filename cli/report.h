// What the command says about a render: the summary line, the warnings, and the same figures as one
// JSON record for --json.
#ifndef ORLA_CLI_REPORT_H
#define ORLA_CLI_REPORT_H

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "renderer.h"

namespace orla_cli {

/// A summary label as messages name it: a path quoted, "standard input" and "standard output" as they are.
std::string quotedLabel(const std::string& label);
/// "1.25 s".
std::string formatSeconds(double seconds);

/// The summary line of a finished render, without the "orla: " prefix.
std::string summaryLine(const RenderReport& report);
/// Its warnings, one per line, without the "orla: warning: " prefix.
std::vector<std::string> warnings(const RenderReport& report);

/// The summary's figures as one JSON object (status "ok"), unrounded; the peak is null for silence.
nlohmann::json jsonReport(const RenderReport& report);
/// A failed render's record: status "failed" and the error message.
nlohmann::json jsonFailure(const std::string& input, const std::string& output, const std::string& error);

/// A record as one line of JSON. A file name or a film's tag need not be UTF-8 (a Latin-1 name, a
/// damaged title): its bytes that are not become U+FFFD instead of failing the whole report.
template <typename Json>
std::string jsonLine(const Json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace orla_cli

#endif
