// The 24 library parameters as the command line names them: option, unit, accepted range or choice names,
// and the conversion of an option's text into the integer host value the library takes.
#ifndef ORLA_CLI_PARAMETERS_H
#define ORLA_CLI_PARAMETERS_H

#include <cstdint>
#include <string>
#include <vector>

namespace orla_cli {

enum class ValueKind { Flag, Percent, Decibel, Choice };

/// One accepted spelling of a choice and the host value it stands for.
struct ChoiceName {
  const char* name;
  int32_t value;
};

struct ParameterInfo {
  uint32_t id;
  const char* option;       // long option name without the leading dashes
  const char* name;         // the library's name for the parameter
  ValueKind kind;
  int32_t low, high;        // accepted host values for Flag/Percent/Decibel options
  std::vector<ChoiceName> choices;  // Choice: first spelling per value is the canonical one
  const char* help;
};

/// All 24 parameters in id order.
const std::vector<ParameterInfo>& parameterTable();
const ParameterInfo* findParameter(uint32_t id);

/// Host value for an option's text; throws UsageError naming the option and the accepted values.
int32_t parseParameterValue(const ParameterInfo& info, const std::string& text);

/// "percent 0..100", "dB -96..24", "on|off|yes|no|true|false", "speakers|headphones|6ch", "80|120|160|200 Hz".
std::string unitText(const ParameterInfo& info);

/// The canonical spelling of a host value ("headphones", "on", "60"), or the number itself.
std::string valueText(const ParameterInfo& info, int32_t value);

/// Parses "ID=VALUE" for --param: both plain integers. Throws UsageError.
void parseRawParameter(const std::string& text, uint32_t& id, int32_t& value);

}  // namespace orla_cli

#endif
