// What a file played as a sequence but holding no frame section most likely
// is, told from the fields read through it, and what to do instead: an FSEQ
// show, a PNG picture or a GIF animation is converted by ggx-seq first; a
// script runs when it is named alone.
#pragma once

#include <string>
#include <string_view>

namespace ggx {

class FileLook {
 public:
  /// Takes in one field of the file, in the order they were read.
  void see(std::string_view field);

  /// The diagnostic for the file `name` that held no frame section: what it
  /// looks like and the command that plays it.
  std::string noFramesHint(const std::string& name) const;

 private:
  std::string first_;  ///< the file's first field (its magic, for a binary file)
  bool firstSeen_ = false;
  bool commandSeen_ = false;  ///< a field began with "#", as a script's commands do
};

}  // namespace ggx
