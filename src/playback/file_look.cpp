#include "playback/file_look.h"

#include <algorithm>
#include <array>

namespace ggx {
namespace {

/// A kind of file ggx-seq converts, known by how it begins.
struct ConvertedKind {
  std::string_view magic;
  std::string_view kind;  ///< what the file is, in a user's words
  std::string_view mode;  ///< the ggx-seq mode that converts it
};

// FSEQ version 1 files begin with PSEQ, version 2 with PSEQ or FSEQ.
constexpr std::array<ConvertedKind, 5> kConverted = {{
    {"PSEQ", "an FSEQ sequence", "fseq"},
    {"FSEQ", "an FSEQ sequence", "fseq"},
    {"\x89PNG", "a PNG picture", "png"},
    {"GIF87a", "a GIF animation", "gif"},
    {"GIF89a", "a GIF animation", "gif"},
}};

/// `name` with its extension, if any, changed to .seq (show.fseq: show.seq).
std::string sequenceNameFor(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::size_t dot = name.rfind('.');
  const bool hasExtension =
      dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? name.substr(0, dot) : name) + ".seq";
}

}  // namespace

void FileLook::see(std::string_view field) {
  if (!firstSeen_) {
    first_ = field;
    firstSeen_ = true;
  }
  if (field.starts_with('#')) commandSeen_ = true;
}

std::string FileLook::noFramesHint(const std::string& name) const {
  const std::string lead = "ggx: " + name + " ";
  const auto known = std::find_if(kConverted.begin(), kConverted.end(),
                                  [&](const auto& kind) { return first_.starts_with(kind.magic); });
  if (known != kConverted.end()) {
    const std::string seq = sequenceNameFor(name);
    return lead + "is " + std::string(known->kind) +
           ", not a GLOWGRID sequence, so nothing was played: convert it first, as in  ggx-seq " +
           std::string(known->mode) + " " + name + " -o " + seq + "  and then  ggx " + seq +
           " '#FRM'";
  }
  if (commandSeen_) {
    return lead +
           "looks like a script, not a sequence file, so nothing was played: a script "
           "runs when it is named alone, as in  ggx " +
           name;
  }
  return lead +
         "holds no field with \"Frames\", so nothing was played: ggx plays GLOWGRID "
         "sequence files, which ggx-seq makes from FSEQ shows, GIF animations, PNG "
         "pictures and text";
}

}  // namespace ggx
