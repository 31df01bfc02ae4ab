#pragma once

// Path tables shared between the library's units; not exported.

#include <filesystem>

// A relative path written with '/' in the platform's preferred form.
inline std::filesystem::path nativePath(const char* generic)
{
    return std::filesystem::path(generic).make_preferred();
}

// The game's executable folder, relative to its installation folder ("Game\Bin\").
extern const std::filesystem::path BIN_DIR;
