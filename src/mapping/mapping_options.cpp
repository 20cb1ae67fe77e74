#include "mapping/mapping_options.h"

#include <array>
#include <cstdint>

namespace ggx {
namespace {

constexpr std::array kOptions = {
    MappingOption{"--start-channel", true, "N",
                  "the model's first channel, counted from 1 (default 1)"},
    MappingOption{"--channels-per-pixel", true, "1|3",
                  "1 for single-colour nodes, 3 for RGB nodes (default 1)"},
    MappingOption{"--threshold", true, "N",
                  "a pixel is lit when its brightest channel reaches N, 1 to 255 (default 128)"},
    MappingOption{"--corner", true, "CORNER",
                  "where the first pixel sits: top-left (default), top-right, bottom-left,\n"
                  "bottom-right"},
    MappingOption{"--vertical", false, "",
                  "strings run down the columns (default: along the rows)"},
    MappingOption{"--horizontal", false, "", "strings run along the rows (the default)"},
    MappingOption{"--serpentine", false, "", "every other string runs back (zig-zag wiring)"},
    MappingOption{"--width", true, "N", "the model's width in pixels, 1 to 96 (default 96)"},
    MappingOption{"--height", true, "N", "the model's height in pixels, 1 to 32 (default 32)"},
};

constexpr std::array<std::pair<std::string_view, StartCorner>, 4> kCorners = {{
    {"top-left", StartCorner::TopLeft},
    {"top-right", StartCorner::TopRight},
    {"bottom-left", StartCorner::BottomLeft},
    {"bottom-right", StartCorner::BottomRight},
}};

std::string badValue(std::string_view what, std::string_view value, std::string_view range) {
  return "bad " + std::string(what) + " " + std::string(value) + " (" + std::string(range) + ")";
}

}  // namespace

std::span<const MappingOption> mappingOptions() {
  return kOptions;
}

const MappingOption* findMappingOption(std::string_view name) {
  for (const MappingOption& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

std::string applyMappingOption(MatrixMapping& mapping, std::string_view name,
                               std::string_view value) {
  std::int64_t number = 0;
  if (name == "--start-channel") {
    // Far beyond any sequencer's channel count, and small enough that channel
    // arithmetic never overflows.
    if (!readWholeNumber<std::int64_t>(value, 1, 1'000'000'000, number)) {
      return badValue("start channel", value, "1 to 1000000000");
    }
    mapping.startChannel = number;
  } else if (name == "--channels-per-pixel") {
    if (value != "1" && value != "3") return badValue("channels per pixel", value, "1 or 3");
    mapping.channelsPerPixel = value == "1" ? 1 : 3;
  } else if (name == "--threshold") {
    if (!readWholeNumber<std::int64_t>(value, 1, 255, number))
      return badValue("threshold", value, "1 to 255");
    mapping.threshold = static_cast<int>(number);
  } else if (name == "--corner") {
    for (const auto& [cornerText, corner] : kCorners) {
      if (cornerText == value) {
        mapping.corner = corner;
        return {};
      }
    }
    return badValue("corner", value, "top-left, top-right, bottom-left or bottom-right");
  } else if (name == "--vertical") {
    mapping.vertical = true;
  } else if (name == "--horizontal") {
    mapping.vertical = false;
  } else if (name == "--serpentine") {
    mapping.serpentine = true;
  } else if (name == "--width") {
    if (!readWholeNumber<std::int64_t>(value, 1, kDisplayColumns, number))
      return badValue("width", value, "1 to 96");
    mapping.width = static_cast<int>(number);
  } else if (name == "--height") {
    if (!readWholeNumber<std::int64_t>(value, 1, kDisplayRows, number))
      return badValue("height", value, "1 to 32");
    mapping.height = static_cast<int>(number);
  } else {
    return "unknown option " + std::string(name);
  }
  return {};
}

void addMappingOptions(OptionTable& table, MatrixMapping& mapping) {
  for (const MappingOption& option : kOptions) {
    table.push_back({std::string(option.name), std::string(option.valueName),
                     std::string(option.help),
                     [&mapping, name = option.name](const std::string& value) {
                       return applyMappingOption(mapping, name, value);
                     }});
  }
}

std::string mappingOptionsHelp(int indent) {
  OptionTable table;
  MatrixMapping unused;
  addMappingOptions(table, unused);
  return optionHelp(table, indent);
}

std::string_view cornerName(StartCorner corner) {
  for (const auto& [text, each] : kCorners) {
    if (each == corner) return text;
  }
  return "top-left";
}

std::string describeMapping(const MatrixMapping& mapping) {
  std::string text = "channels " + std::to_string(mapping.startChannel) + "-" +
                     std::to_string(lastMappedChannel(mapping)) + ", " +
                     std::to_string(mapping.width) + "x" + std::to_string(mapping.height) + ", " +
                     std::to_string(mapping.channelsPerPixel) + " per pixel, " +
                     std::string(cornerName(mapping.corner)) + ", " +
                     (mapping.vertical ? "vertical" : "horizontal");
  if (mapping.serpentine) text += ", serpentine";
  text += ", threshold " + std::to_string(mapping.threshold);
  return text;
}

}  // namespace ggx
