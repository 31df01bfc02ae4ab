/*
 * Checks the system libraries the mod needs, recognises a ReShade-like d3d11.dll by what it
 * exports, and moves it aside. Every check here goes through loadLibrary and freeLibrary: a
 * library counts as present only if it loads, and each loaded module is freed before the function
 * returns.
 */
#include "KOVAInstall/Libraries.h"

#include "KOVAInstall/FileOperations.h"
#include "KOVAInstall/InstallLogger.h"
#include "Platform.h"
#include "Quoted.h"

#include <cstdint>
#include <string>

namespace fs = std::filesystem;

// The first entry whose version export the library has names it, so the order decides a library
// that exports both.
ReshadeLikeLibrary RESHADE_LIKE_LIBRARIES[2] = {
    {"ReShade", "ReShadeVersion"},
    {"GShade", "GShadeVersion"},
};

namespace {

// The system libraries the mod loads, in the order they are checked.
const char* const REQUISITE_LIBRARIES[] = {
    "dbghelp.dll",  "kernel32.dll", "msvcrt.dll", "shell32.dll",
    "user32.dll",   "ws2_32.dll",   "dwmapi.dll", "gdi32.dll",
    "dbghelp.dll",  "ole32.dll",    "windowscodecs.dll", "D3DCompiler_47.dll",
};

}

bool areRequisiteLibrariesInstalled(const fs::path& installDir, InstallLogger& logger)
{
    // A system folder of 300 characters makes systemDirectory return the size it needs, 301. That
    // is at least the buffer size, so it is rejected as unwritten.
    constexpr std::uint32_t bufferSize = 254;
    char buffer[bufferSize] = {};
    const std::uint32_t length = kova::platform::systemDirectory(buffer, bufferSize);
    // A length that does not fit the buffer means the text was not written.
    if (length == 0 || length >= bufferSize) {
        logger.error("Unable to determine Windows' system directory");
        return false;
    }
    const fs::path systemDir = kova::platform::pathFromUtf8(buffer);

    for (const char* name : REQUISITE_LIBRARIES) {
        const fs::path localPath = installDir / "Game" / "Bin" / name;
        fs::path chosen;
        // A copy in the game's Game/Bin folder takes precedence over the system folder, and it is
        // that copy that gets test-loaded.
        if (fs::exists(localPath)) {
            logger.info("A local DLL was found. Using ", quoted(localPath), " for library \"", name, '"');
            chosen = localPath;
        } else {
            const fs::path systemPath = systemDir / name;
            if (!fs::exists(systemPath)) {
                logger.error("No local DLL found. No system DLL found. We can't find library \"", name,
                             "\", which KOVA needs in order to function.");
                return false;
            }
            logger.info("System DLL found. Using ", quoted(systemPath), " for library \"", name, '"');
            chosen = systemPath;
        }
        // The first library that cannot be loaded stops the check, and the later ones are not
        // looked at.
        if (!testLibraryLoad(logger, chosen)) {
            logger.error("Requsite library found, but loading it failed");
            return false;
        }
    }
    return true;
}

bool testLibraryLoad(InstallLogger& logger, const fs::path& library)
{
    logger.info("Testing loading library ", quoted(library), "...");
    // utf8FromPath raises for a path that is not valid UTF-8, before any load is tried.
    kova::platform::Module module = kova::platform::loadLibrary(kova::platform::utf8FromPath(library).c_str());
    if (module) {
        kova::platform::freeLibrary(module);
        logger.info("Loading succeeded.");
        return true;
    }
    // The error is read right after the failed load, so it still holds that load's reason, such as
    // 126 for a missing dependency.
    const std::uint32_t code = kova::platform::lastError();
    logger.error("Unable to load library ", quoted(library), ". Error code: ", code);
    return false;
}

// Returns nullptr when there is no d3d11.dll, when it fails to load, or when it has neither
// version export; otherwise returns the wrapper's name.
const char* isReShadeLikeInstalledFS(const fs::path& folder)
{
    const fs::path library = folder / "d3d11.dll";
    if (!fs::exists(library))
        return nullptr;
    kova::platform::Module module = kova::platform::loadLibrary(kova::platform::utf8FromPath(library).c_str());
    if (!module)
        return nullptr;
    const char* found = nullptr;
    for (const ReshadeLikeLibrary& wrapper : RESHADE_LIKE_LIBRARIES) {
        if (kova::platform::exportedSymbol(module, wrapper.versionExport)) {
            found = wrapper.name;
            break;
        }
    }
    kova::platform::freeLibrary(module);
    return found;
}

void enableReshadeLikeCompatiblity(const fs::path& folder, unsigned int options, InstallLogger& logger)
{
    const char* name = isReShadeLikeInstalledFS(folder);
    if (!name)
        return;
    logger.info(name, " detected. Moving and renaming DLL for KOVA compatibility...");
    // For example, "ReShade" becomes "ReShade64.dll" in the same folder. rename() replaces any
    // existing file of that name, and in simulation it only logs.
    const fs::path renamed = kova::platform::pathFromUtf8(std::string(name) + "64.dll");
    rename(folder / "d3d11.dll", folder / renamed, options, logger);
}
