#pragma once

#include <filesystem>

#include "Export.h"

class InstallLogger;

// A graphics wrapper that installs itself as d3d11.dll, recognised by an export
// that only its library has.
struct ReshadeLikeLibrary
{
    const char* name;
    const char* versionExport;
};

// The recognised wrappers, in the order they are looked for.
extern KOVA_API ReshadeLikeLibrary RESHADE_LIKE_LIBRARIES[2];

// Finds and test-loads every system library the mod needs, preferring a copy in the
// game's Game\Bin folder. False at the first one missing or not loadable.
KOVA_API bool areRequisiteLibrariesInstalled(const std::filesystem::path& installDir,
                                             InstallLogger& logger);

// Loads the library and frees it at once; false when it cannot be loaded.
KOVA_API bool testLibraryLoad(InstallLogger& logger, const std::filesystem::path& library);

// The name of the wrapper whose version function the folder's d3d11.dll exports,
// or null.
KOVA_API const char* isReShadeLikeInstalledFS(const std::filesystem::path& folder);

// Moves a recognised wrapper's d3d11.dll aside to its name followed by "64.dll".
KOVA_API void enableReshadeLikeCompatiblity(const std::filesystem::path& folder,
                                            unsigned int options, InstallLogger& logger);
