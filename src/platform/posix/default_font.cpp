/*
 * Gives a fixed path, without checking that the file exists.
 */
#include "platform/default_font.h"

namespace ggx {

std::string defaultFontFile() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"; }

}  // namespace ggx
