#pragma once

#include <filesystem>
#include <ostream>

#include "Export.h"

namespace std {
// Writes the path's UTF-8 text with every '/' turned into the preferred separator, unquoted.
KOVA_API std::ostream& operator<<(std::ostream& stream, const std::filesystem::path& path);
}
