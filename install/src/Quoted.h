#pragma once

#include <filesystem>
#include <string>

#include "Platform.h"

// A path's UTF-8 text in double quotes, as the log shows it.
inline std::string quoted(const std::filesystem::path& path)
{
    return '"' + kova::platform::utf8FromPath(path) + '"';
}
