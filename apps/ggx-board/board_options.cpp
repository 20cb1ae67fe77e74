#include "board_options.h"

#include <limits>

#include "link/display.h"
#include "options/command_line.h"

namespace ggx::board {
namespace {

constexpr int kMostDelay = 1'000'000'000;

// An option whose value is a whole number from `low` to `high`, told as `wants`.
template <typename Number>
CommandOption numberOption(std::string name, std::string valueName, std::string help,
                           std::string wants, Number low, Number high, Number& field) {
  return {name, std::move(valueName), std::move(help),
          [name, wants, low, high, &field](const std::string& value) {
            if (readWholeNumber(value, low, high, field)) return std::string();
            return name + " wants " + wants + ", not \"" + value + "\"";
          },
          wants};
}

// An option whose value is a name of a folder or file, never empty.
CommandOption nameOption(const std::string& name, std::string valueName, std::string help,
                         const std::string& wants, std::optional<std::string>& field) {
  return {name, std::move(valueName), std::move(help),
          [name, wants, &field](const std::string& value) {
            if (value.empty()) return name + " wants " + wants + ", not \"\"";
            field = value;
            return std::string();
          },
          wants};
}

std::string secondsWanted() {
  return "seconds from 0 to " + std::to_string(static_cast<long>(kMostOptionSeconds)) +
         " in plain digits (2, 0.5)";
}

CommandOption flagOption(std::string name, std::string help, std::function<void()> set) {
  return {std::move(name), "", std::move(help), [set = std::move(set)](const std::string&) {
            set();
            return std::string();
          }};
}

OptionTable boardOptionTable(BoardOptions& options) {
  const std::string delay = "milliseconds, a whole number";
  return {
      nameOption("--write-config", "DIR",
                 "write DIR/pixbox.dat naming the board's port; removed\n"
                 "when the board ends; an existing one is not replaced",
                 "a folder", options.configDir),
      flagOption("--force",
                 "replace an existing pixbox.dat, keeping it as\n"
                 "pixbox.dat.bak, and put it back when the board ends",
                 [&options] { options.force = true; }),
      numberOption("--panels", "N", "panel count written to pixbox.dat, 1 to 4 (4)",
                   "a panel count from 1 to 4", 1, kPanelCount, options.panels),
      {"--f-delay", "MS",
       "F_delay written to pixbox.dat (the least the line keeps\n"
       "for the panel count, rounded up to 10 ms: 70 for 4)",
       [&options, delay](const std::string& value) {
         int read = 0;
         if (!readWholeNumber(value, -kMostDelay, kMostDelay, read)) {
           return "--f-delay wants " + delay + ", not \"" + value + "\"";
         }
         options.fDelay = read;
         return std::string();
       },
       delay},
      numberOption("--h-delay", "MS", "H_delay written to pixbox.dat (50)", delay, -kMostDelay,
                   kMostDelay, options.hDelay),
      numberOption("--v-delay", "MS", "V_delay written to pixbox.dat (100)", delay, -kMostDelay,
                   kMostDelay, options.vDelay),
      numberOption("--r-delay", "MS", "R_delay written to pixbox.dat (0)", delay, -kMostDelay,
                   kMostDelay, options.rDelay),
      numberOption("--baud", "N", "the line's speed, 8N1 (57600); 0 takes bytes as they come",
                   "a baud rate from 0 (no limit) to 4000000", 0L, 4'000'000L, options.baud),
      nameOption("--snapshot", "FILE",
                 "write a PNG of the display at exit; a FILE holding %d\n"
                 "(or %04d and the like) gets one PNG per step, numbered",
                 "a file name", options.snapshot),
      numberOption("--scale", "N",
                   "PNG pixels per display pixel (8; 1 gives 96x32); from 2\n"
                   "up the panels are parted by a pixel's width",
                   "a whole number from 1 to 64", 1, 64, options.scale),
      nameOption("--log", "FILE",
                 "one line per message: seconds when it was complete on\n"
                 "the line, type, panels, payload length (\"Skipped - N\"\n"
                 "lines for dropped bytes)",
                 "a file name", options.logFile),
      {"--idle-exit", "SECONDS", "exit after so long without traffic (up to 1000000)",
       [&options](const std::string& value) {
         if (readSeconds(value, options.idleExit)) return std::string();
         return "--idle-exit wants " + secondsWanted() + ", not \"" + value + "\"";
       },
       secondsWanted()},
      numberOption("--exit-after", "N", "exit after N messages", "a message count, 0 or more", 0L,
                   std::numeric_limits<long>::max(), options.exitAfter),
      flagOption("--render", "draw the live view even when stdout is not a terminal",
                 [&options] { options.render = true; }),
      flagOption("--no-render", "never draw the live view", [&options] { options.render = false; }),
      flagOption("--print-final", "print the final picture and status as plain text at exit",
                 [&options] { options.printFinal = true; }),
      {"--help", "", "show this text (-h is the same)",
       [&options](const std::string&) {
         options.help = true;
         return std::string();
       },
       "", "-h"},
      flagOption("--version", "print the version", [&options] { options.version = true; }),
  };
}

}  // namespace

std::string parseBoardOptions(std::span<const std::string> args, BoardOptions& options) {
  const ParsedCommandLine parsed = parseCommandLine(boardOptionTable(options), args, "ggx-board");
  if (!parsed.error.empty()) return parsed.error;
  if (!parsed.plain.empty()) return "unexpected argument " + parsed.plain.front();
  return {};
}

std::string boardHelpText() {
  BoardOptions unused;
  return "usage: ggx-board [options]\n"
         "A virtual PIXBOX board on a pseudo-terminal. Prints the slave path, then shows\n"
         "the 96x32 display live while a driver writes PanelLink messages to that path.\n"
         "It takes the bytes no faster than the panels' 57600 baud line carries them.\n"
         "\n" +
         optionHelp(boardOptionTable(unused), 2, 23);
}

}  // namespace ggx::board
