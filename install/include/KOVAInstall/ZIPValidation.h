#pragma once

#include <filesystem>
#include <string>

#include "Export.h"

// Whether zip is a release ZIP: its name starts with "KOVA" and ends in ".zip", and
// it holds every required entry. Raises ZIPError when a file with such a name
// cannot be opened as an archive.
KOVA_API bool isValidKOVAZipFS(const std::filesystem::path& zip);
KOVA_API bool isValidKOVAZip(const std::string& zip);

// The first release ZIP of the current folder, or an empty path.
KOVA_API std::filesystem::path guessKOVAZipPathFS();
KOVA_API std::string guessKOVAZipPath();
