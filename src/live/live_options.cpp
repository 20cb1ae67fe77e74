#include "live/live_options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "mapping/mapping_options.h"

namespace ggx::live {

namespace {

bool readWhole(std::string_view text, long low, long high, long& value) {
  long parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc{} || end != text.data() + text.size() || parsed < low || parsed > high) {
    return false;
  }
  value = parsed;
  return true;
}

std::string readPort(std::string_view text, std::uint16_t& port) {
  long value = 0;
  if (!readWhole(text, 1, 65535, value)) return "bad port " + std::string(text) + " (1 to 65535)";
  port = static_cast<std::uint16_t>(value);
  return {};
}

std::string readProtocols(std::string_view text, LiveOptions& options) {
  options.e131 = options.artNet = options.ddp = false;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    if (name == "e131" || name == "sacn") {
      options.e131 = true;
    } else if (name == "artnet") {
      options.artNet = true;
    } else if (name == "ddp") {
      options.ddp = true;
    } else {
      return "unknown protocol " + std::string(name) + " (e131, artnet, ddp)";
    }
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  if (!options.e131 && !options.artNet && !options.ddp) return "no protocol to listen for";
  return {};
}

// The options of ggx-live itself (the mapping options come from their own table).
constexpr std::string_view kValueOptions[] = {"--config",    "--listen",        "--protocols",
                                              "--universe",  "--universe-size", "--blank-after",
                                              "--e131-port", "--artnet-port",   "--ddp-port"};

bool takesValue(std::string_view name) {
  for (const auto option : kValueOptions) {
    if (option == name) return true;
  }
  const MappingOption* mapping = findMappingOption(name);
  return mapping != nullptr && mapping->takesValue;
}

std::string applyOption(std::string_view name, std::string_view value, LiveOptions& options) {
  long number = 0;
  if (name == "--config") {
    options.configFile = std::string(value);
  } else if (name == "--listen") {
    options.listen.emplace_back(value);
  } else if (name == "--protocols") {
    return readProtocols(value, options);
  } else if (name == "--universe") {
    if (!readWhole(value, 0, 63999, number))
      return "bad universe " + std::string(value) + " (0 to 63999)";
    options.layout.firstUniverse = static_cast<int>(number);
  } else if (name == "--universe-size") {
    if (!readWhole(value, 1, 512, number))
      return "bad universe size " + std::string(value) + " (1 to 512)";
    options.layout.universeSize = static_cast<int>(number);
  } else if (name == "--blank-after") {
    char* end = nullptr;
    const std::string text(value);
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0) {
      return "bad --blank-after " + text + " (seconds, 0 to hold the picture)";
    }
    options.blankAfter = seconds;
  } else if (name == "--e131-port") {
    return readPort(value, options.e131Port);
  } else if (name == "--artnet-port") {
    return readPort(value, options.artNetPort);
  } else if (name == "--ddp-port") {
    return readPort(value, options.ddpPort);
  } else if (findMappingOption(name) != nullptr) {
    return applyMappingOption(options.mapping, name, value);
  } else {
    return "unknown option " + std::string(name);
  }
  return {};
}

}  // namespace

std::string parseLiveOptions(std::span<const std::string> args, LiveOptions& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "--version") {
      options.version = true;
      continue;
    }
    std::string_view name = arg;
    std::string_view value;
    const std::size_t equals = arg.find('=');
    const bool inlineValue = arg.starts_with("--") && equals != std::string_view::npos;
    if (inlineValue) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    if (takesValue(name) && !inlineValue) {
      if (i + 1 >= args.size()) return std::string(name) + " needs a value";
      value = args[++i];
    }
    if (std::string error = applyOption(name, value, options); !error.empty()) return error;
  }
  return {};
}

std::string liveHelpText() {
  return "usage: ggx-live [options]\n"
         "Shows E1.31 (sACN), Art-Net and DDP streams on the GLOWGRID panels: the port\n"
         "and panel count come from pixbox.dat, as for ggx.\n"
         "\n"
         "  --config FILE\n"
         "      the settings file (default pixbox.dat in the current folder)\n"
         "  --listen ADDRESS\n"
         "      an IPv4 address to listen on; may be given more than once\n"
         "      (default: every address)\n"
         "  --protocols LIST\n"
         "      e131, artnet, ddp, separated by commas (default: all three)\n"
         "  --e131-port N, --artnet-port N, --ddp-port N\n"
         "      UDP ports (defaults 5568, 6454, 4048)\n"
         "  --universe N\n"
         "      the E1.31 universe, or Art-Net port address, of channel 1 (default 1)\n"
         "  --universe-size N\n"
         "      channels used of each universe (default 510 for RGB, 512 otherwise)\n"
         "  --blank-after SECONDS\n"
         "      darken the panels after so long without data (default 0: hold the\n"
         "      last picture)\n" +
         mappingOptionsHelp(2) +
         "  --help\n"
         "      show this text\n"
         "  --version\n"
         "      print the version\n"
         "\n"
         "DDP offsets count from channel 1 (offset 0 is channel 1). Ctrl-C ends it.\n";
}

}  // namespace ggx::live
