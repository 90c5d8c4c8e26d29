// The parameter table (orla/parameters.h) as the command line shows it: option names, unit texts, the
// default column of `orla params`, and the conversion of an option's text into a host value with the
// command's error messages.
#ifndef ORLA_CLI_PARAMETERS_H
#define ORLA_CLI_PARAMETERS_H

#include <orla/parameters.h>

#include <cstdint>
#include <string>

namespace orla_cli {

using orla::ParameterInfo;
using orla::ParameterKind;

/// The long option without its dashes: the symbol with dashes ("center-shelf").
std::string optionName(const ParameterInfo& info);

/// An earlier spelling of the option that still works ("center-shelf-level"), or nullptr.
const char* formerOptionName(const ParameterInfo& info);

/// Host value for an option's text; throws UsageError naming the option and the accepted values.
int32_t parseParameterValue(const ParameterInfo& info, const std::string& text);

/// "percent 0..100", "dB -60..12", "on|off|yes|no|true|false", "speakers|headphones|6ch",
/// "80|120|160|200 Hz, or 0..3".
std::string unitText(const ParameterInfo& info);

/// The option's value placeholder in the help: ON|OFF, PERCENT, DB, NAME or HZ.
const char* typeName(const ParameterInfo& info);

/// The default a fresh object holds: "on (1)", "-6.02 (-6)", "150 Hz (3)", "30"; the host value it
/// reads back as follows in parentheses where the text is not that number already.
std::string defaultText(const ParameterInfo& info);

/// The description for a help line, starting in lower case.
std::string helpText(const ParameterInfo& info);

/// The help footer that says which options act in which rendering, from the table.
std::string renderingFooter();

/// Parses "ID=VALUE" for --param: both plain integers. Throws UsageError.
void parseRawParameter(const std::string& text, uint32_t& id, int32_t& value);

}  // namespace orla_cli

#endif
