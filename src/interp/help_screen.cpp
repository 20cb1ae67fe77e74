#include "interp/help_screen.h"

#include <array>

#include "ggx_version.h"

namespace ggx {
namespace {

constexpr std::array<std::string_view, 50> kHelpScreen = {
    "",
    "",
    "**************************************************************",
    "*   GLOWGRID-X COMMAND LINE INTERFACE PROGRAM                *",
    "*   BETA RELEASE 19/4/09  Anonymous      V0.9_RL             *",
    "**************************************************************",
    "",
    " This version can drive up to 2x2 PixBox/Glowgrid panels",
    "",
    "USAGE: GGX [filename] command [filename] [command] ",
    "Commands:",
    "            #CLS     = clear screen",
    "            #BLK     = blank screen",
    "            #SHW     = Show screen",
    "            #RL      = Roll to Left (EDGE TRANSMISSION)",
    "            #RR      = Roll to Right",
    "            #RD      = Roll Down",
    "            #RU      = Roll UP",
    "            #FRM     = Whole Frame",
    "",
    "            #RPTxxxx = Repeat all xx times",
    "            #DLYnnnn = Wait nnnn ms",
    "            #LOOP    = Repeat until keypress",
    "            #FDLnnnn = Delay between Frames nnnn (ms)",
    "            #HDLnnnn = Delay for Horizontal scroll (ms)",
    "            #VDLnnnn = Delay for Vertical scroll (ms)",
    "            #RDLnnnn = Delay for Rotate (ms)",
    "            #NPx     = Number of active panels (1-4)",
    "",
    "            #TIME    = Display time to execute this file",
    "",
    "            #ROTR    = Rotate Clockwise (right)",
    "            #ROTL    = Rotate AntiClockwise (left)",
    "            #RINCnnn = Rotation Steps (nnn degrees)",
    "            #RTOnnn  = Rotation Angle (nnn degrees)",
    "            #RXCnnnn = Rotate Center X co-ord",
    "            #RYCnnnn = Rotate Center Y co-ord",
    "",
    "",
    "            #STA     = Send PIXBOX to stand alone mode",
    "                       (until next command received)",
    "",
    "            #CALxxx  = Coundown timer (2panels) xxx secs",
    "",
    " (OR GGX [filename] with no params to run a script file ",
    "  with 1 command per line)",
    "",
    " (PIXBOX.DAT stores comport in use- delete it to choose comport)",
    "",
    " Press any key to continue",
};

}  // namespace

std::span<const std::string_view> helpScreenLines() {
  return kHelpScreen;
}

std::optional<std::string> informationFor(std::string_view argument) {
  std::string text;
  if (argument == "--help" || argument == "-h") {
    // Nothing waits for a key here: the prompt and the blank line before it stay off.
    for (std::string_view line : helpScreenLines().first(kHelpScreen.size() - 2)) {
      text += line;
      text += "\r\n";
    }
    return text;
  }
  if (argument == "--version") return std::string("ggx ") + kVersion + "\r\n";
  return std::nullopt;
}

}  // namespace ggx
