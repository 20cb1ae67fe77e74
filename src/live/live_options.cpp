#include "live/live_options.h"

#include "mapping/mapping_options.h"

namespace ggx::live {

namespace {

std::string readPort(std::string_view text, std::uint16_t& port) {
  if (!readWholeNumber<std::uint16_t>(text, 1, 65535, port)) {
    return "bad port " + std::string(text) + " (1 to 65535)";
  }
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

bool isIpv4Address(std::string_view text) {
  int parts = 0;
  while (parts < 4) {
    const std::size_t dot = text.find('.');
    int part = 0;
    // "01" is refused, as the system's own address reader refuses it.
    const std::string_view digits = text.substr(0, dot);
    if (digits.size() > 1 && digits.front() == '0') return false;
    if (!readWholeNumber(digits, 0, 255, part)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts == 4;
}

// "[ADDRESS:]PORT": the page's own address only when one is named.
std::string readHttp(std::string_view text, LiveOptions& options) {
  const std::size_t colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    const std::string_view address = text.substr(0, colon);
    if (!isIpv4Address(address)) {
      return "bad --http address " + std::string(address) + " (an IPv4 address such as 0.0.0.0)";
    }
    options.httpAddress = std::string(address);
    text.remove_prefix(colon + 1);
  }
  return readPort(text, options.httpPort);
}

// Every option of ggx-live, the mapping options among them, in the order the
// help lists them.
OptionTable liveOptionTable(LiveOptions& options) {
  OptionTable table = {
      {"--config", "FILE", "the settings file (default pixbox.dat in the current folder)",
       [&options](const std::string& value) {
         options.configFile = value;
         return std::string();
       }},
      {"--listen", "ADDRESS",
       "an IPv4 address to listen on; may be given more than once\n(default: every address)",
       [&options](const std::string& value) {
         if (!isIpv4Address(value)) {
           return "bad --listen address \"" + value + "\" (an IPv4 address such as 192.168.1.20)";
         }
         options.listen.push_back(value);
         return std::string();
       }},
      {"--protocols", "LIST", "e131, artnet, ddp, separated by commas (default: all three)",
       [&options](const std::string& value) { return readProtocols(value, options); }},
      {"--e131-port", "N", "the E1.31 UDP port (default 5568)",
       [&options](const std::string& value) { return readPort(value, options.e131Port); }},
      {"--artnet-port", "N", "the Art-Net UDP port (default 6454)",
       [&options](const std::string& value) { return readPort(value, options.artNetPort); }},
      {"--ddp-port", "N", "the DDP UDP port (default 4048)",
       [&options](const std::string& value) { return readPort(value, options.ddpPort); }},
      {"--universe", "N", "the E1.31 universe, or Art-Net port address, of channel 1 (default 1)",
       [&options](const std::string& value) {
         // The range to offer depends on --protocols, which may come later.
         if (!readWholeNumber(value, 0, 63999, options.layout.firstUniverse)) {
           options.badUniverse = value;
         }
         return std::string();
       }},
      {"--universe-size", "N",
       "channels used of each universe (default 510 for RGB, 512 otherwise)",
       [&options](const std::string& value) {
         if (!readWholeNumber(value, 1, 512, options.layout.universeSize)) {
           return "bad universe size " + value + " (1 to 512)";
         }
         return std::string();
       }},
      {"--blank-after", "SECONDS",
       "darken the panels after so long without data, up to 1000000 (default 0:\nhold the last "
       "picture)",
       [&options](const std::string& value) {
         if (!readSeconds(value, options.blankAfter)) {
           return "bad --blank-after " + value + " (seconds from 0 to " +
                  std::to_string(static_cast<long>(kMostOptionSeconds)) +
                  " in plain digits, 0 to hold the picture)";
         }
         return std::string();
       }},
      {"--refresh", "SECONDS",
       "send the picture again in full after so long without a write, so that a\n"
       "board that was reset shows it, up to 1000000 (default 1; 0: never)",
       [&options](const std::string& value) {
         if (!readSeconds(value, options.refreshSeconds)) {
           return "bad --refresh " + value + " (seconds from 0 to " +
                  std::to_string(static_cast<long>(kMostOptionSeconds)) +
                  " in plain digits, 0 to send only changes)";
         }
         return std::string();
       }},
      {"--http", "[ADDRESS:]PORT",
       "serve the status page, /status.json, /picture.png and /metrics on PORT,\n"
       "read-only (default address 127.0.0.1, this machine alone; 0.0.0.0 opens it\n"
       "to every network)",
       [&options](const std::string& value) { return readHttp(value, options); }},
  };
  addMappingOptions(table, options.mapping);
  table.push_back({"--help", "", "show this text",
                   [&options](const std::string&) {
                     options.help = true;
                     return std::string();
                   },
                   "", "-h"});
  table.push_back({"--version", "", "print the version", [&options](const std::string&) {
                     options.version = true;
                     return std::string();
                   }});
  return table;
}

// "1 to 63999": the universes of channel 1 the protocols in use can number.
std::string universeRange(const LiveOptions& options) {
  const bool onlyArtNet = options.artNet && !options.e131 && !options.ddp;
  const bool onlyE131 = options.e131 && !options.artNet && !options.ddp;
  return std::string(onlyE131 ? "1" : "0") + " to " + (onlyArtNet ? "32767" : "63999");
}

}  // namespace

std::string parseLiveOptions(std::span<const std::string> args, LiveOptions& options) {
  const ParsedCommandLine parsed = parseCommandLine(liveOptionTable(options), args, "ggx-live");
  if (!parsed.error.empty()) return parsed.error;
  if (!parsed.plain.empty()) return "unexpected argument " + parsed.plain.front();
  if (!options.badUniverse.empty()) {
    return "bad universe " + options.badUniverse + " (" + universeRange(options) + ")";
  }
  return {};
}

std::string liveHelpText() {
  LiveOptions unused;
  return "usage: ggx-live [options]\n"
         "Shows E1.31 (sACN), Art-Net and DDP streams on the GLOWGRID panels: the port\n"
         "and panel count come from pixbox.dat, as for ggx.\n"
         "\n" +
         optionHelp(liveOptionTable(unused), 2) +
         "\n"
         "DDP offsets count from channel 1 (offset 0 is channel 1). Ctrl-C ends it.\n";
}

}  // namespace ggx::live
