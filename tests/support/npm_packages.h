// npm packages for the end-to-end tests (peers nobody on this project
// wrote, and the browser's driver), installed into a folder of the build on
// first use. Tests that run at once share the folder: one installs while the
// others wait, and an install cut short is never taken for a whole one.
#pragma once

#include <filesystem>
#include <string>

namespace ggx::testing {

/// Makes `folder`'s node_modules hold what `install` names: npm's arguments
/// after "install" (package@version ...), or "" for the package.json that
/// `packageJson` names, copied in first. True when they are there; otherwise
/// false with the reason in `why`.
bool npmPackages(const std::filesystem::path& folder, const std::string& install,
                 const std::filesystem::path& packageJson, std::string& why);

}  // namespace ggx::testing
