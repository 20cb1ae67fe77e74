// The command-line options that set a MatrixMapping, spelled the same in every
// program that takes them: their table, their help text and their parsing.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "mapping/matrix_mapping.h"
#include "options/command_line.h"

namespace ggx {

/// One mapping option: its name, whether a value follows it, and its help line.
struct MappingOption {
  std::string_view name;
  bool takesValue;
  std::string_view valueName;
  std::string_view help;
};

/// Every mapping option, in the order the help lists them.
std::span<const MappingOption> mappingOptions();

/// The option named `name` (e.g. "--threshold"), or nothing when it is not a mapping option.
const MappingOption* findMappingOption(std::string_view name);

/// Sets the field `name` stands for from `value` (ignored for flags). Returns
/// the error text for a bad value (e.g. "bad threshold 300 (1 to 255)"),
/// empty when the value was taken.
std::string applyMappingOption(MatrixMapping& mapping, std::string_view name,
                               std::string_view value);

/// Adds the mapping options, setting `mapping`, to a program's option table.
void addMappingOptions(OptionTable& table, MatrixMapping& mapping);

/// The help lines of the mapping options, each indented by `indent` spaces.
std::string mappingOptionsHelp(int indent);

/// "top-left" and so on, as the --corner option spells the corners.
std::string_view cornerName(StartCorner corner);

/// One line describing a mapping, e.g. "channels 1-3072, 1 per pixel, top-left,
/// horizontal, threshold 128".
std::string describeMapping(const MatrixMapping& mapping);

}  // namespace ggx
