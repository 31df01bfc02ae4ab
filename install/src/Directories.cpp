/*
 * Finds the game's documents and installation folders and the system's temporary folder through
 * kova::platform helpers. A documents folder counts when it holds Mods; an installation folder
 * counts when Game/Bin/TS4_x64.exe exists below it. The installation is looked for at four fixed
 * places on each of drives C to G, and exactly one match must be found. Each function ending in FS
 * has a twin that takes or gives UTF-8 text.
 */
#include "KOVAInstall/Directories.h"

#include "GamePaths.h"
#include "KOVAInstall/InstallLogger.h"
#include "KOVAInstall/Util.h"
#include "Platform.h"

#include <mutex>

namespace fs = std::filesystem;

// Tried in this order; the loop stops at the terminating zero, so five drives are scanned.
char DRIVES[6] = "CDEFG";

const fs::path BIN_DIR = nativePath("Game/Bin/");

namespace {

const fs::path INSTALLATION_DIR_POSTFIXES[4] = {
    nativePath("Program Files/EA Games/The Sims 4/"),
    nativePath("Program Files (x86)/Steam/steamapps/common/The Sims 4/"),
    nativePath("Games/The Sims 4/"),
    nativePath("Program Files (x86)/Origin Games/The Sims 4/"),
};

const fs::path BIN_DIR_REQUIRED_FILES[1] = {
    "TS4_x64.exe",
};

constexpr std::uint32_t TEMP_PATH_BUFFER_SIZE = 1024;

}

// The returned reference stays valid, since once filled the static is never changed again.
const fs::path& getUserDocumentsPath()
{
    // Filled once, under the lock; a failed lookup leaves it empty, so the next call asks again.
    static std::mutex filling;
    static fs::path docsPath;
    const std::lock_guard<std::mutex> lock(filling);
    if (docsPath.empty()) {
        fs::path folder;
        if (!kova::platform::documentsFolder(folder))
            throw InstallError("Unable to determine current user's documents directory");
        docsPath = std::move(folder);
    }
    return docsPath;
}

// Unlike getUserDocumentsPath, a failed lookup gives an empty string instead of an exception, and
// nothing is cached.
std::string getDocumentsDir()
{
    std::string folder;
    if (!kova::platform::documentsFolderNarrow(folder))
        return {};
    return folder;
}

const std::string& getTempDir()
{
    // Cached without a lock; an empty value means not yet found, so a failed lookup is tried again
    // on the next call.
    static std::string path;
    if (!path.empty())
        return path;

    char buffer[TEMP_PATH_BUFFER_SIZE] = {};
    const std::uint32_t length = kova::platform::tempPath(TEMP_PATH_BUFFER_SIZE, buffer);
    // A length that does not fit the buffer means the lookup failed, like 0 does.
    if (length == 0 || length >= TEMP_PATH_BUFFER_SIZE)
        return path;
    buffer[length] = '\0';
    path = kova::platform::utf8FromPath(kova::platform::pathFromUtf8(buffer));
    return path;
}

fs::path guessTS4DocsDirFS()
{
    fs::path candidate = getUserDocumentsPath() / "Electronic Arts" / "The Sims 4";
    if (isValidTS4DocsDirFS(candidate))
        return candidate;
    return {};
}

std::string guessTS4DocsDir()
{
    return kova::platform::utf8FromPath(guessTS4DocsDirFS());
}

bool isValidTS4DocsDirFS(const fs::path& dir)
{
    return fs::exists(dir / "Mods");
}

bool isValidTS4DocsDir(const std::string& dir)
{
    return isValidTS4DocsDirFS(kova::platform::pathFromUtf8(dir));
}

fs::path guessTS4InstallDirFS()
{
    fs::path result;
    // Every drive and postfix is checked, up to 20 candidates, so that a second installation is
    // noticed instead of the first one winning.
    for (const char* drive = DRIVES; *drive != '\0'; ++drive) {
        const std::string root = kova::platform::driveRoot(*drive);
        if (root.empty())
            continue;
        for (const fs::path& postfix : INSTALLATION_DIR_POSTFIXES) {
            const fs::path candidate =
                kova::platform::pathFromUtf8(toString(root, kova::platform::utf8FromPath(postfix)));
            if (!isValidTS4InstallDirFS(candidate))
                continue;
            if (!result.empty())
                throw InstallError(
                    "Multiple Sims 4 installations directories detected. Unable to determine the "
                    "correct one. You will need to explicitly select your Sims 4 installation "
                    "directory.");
            result = candidate;
        }
    }
    if (result.empty())
        throw InstallError(
            "Unable to detect a valid Sims 4 installation. You will need to choose your Sims 4 "
            "installation directory manually.");
    return result;
}

std::string guessTS4InstallDir()
{
    return kova::platform::utf8FromPath(guessTS4InstallDirFS());
}

bool isValidTS4InstallDirFS(const fs::path& dir)
{
    // Because BIN_DIR ends in a separator, appending the file name adds no second one: a dir X
    // gives X/Game/Bin/TS4_x64.exe.
    return fs::exists(dir / BIN_DIR / BIN_DIR_REQUIRED_FILES[0]);
}

bool isValidTS4InstallDir(const std::string& dir)
{
    return isValidTS4InstallDirFS(kova::platform::pathFromUtf8(dir));
}
