// The font ggx-seq draws text with unless told another: DejaVu Sans Bold,
// where the system keeps its fonts (Debian: fonts-dejavu-core), or on
// Windows, which has no DejaVu, the copy the zip puts beside the program.
#pragma once

#include <string>

namespace ggx {

/// The default font file's path.
std::string defaultFontFile();

}  // namespace ggx
