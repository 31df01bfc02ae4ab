/*
 * Decides whether a file looks like a KOVA release ZIP: by its name first, then by opening it and
 * checking that every required entry path is present. guessKOVAZipPathFS scans the current
 * directory with that test.
 */
#include "KOVAInstall/ZIPValidation.h"

#include "GamePaths.h"
#include "KOVAInstall/ZIPArchive.h"
#include "Platform.h"

#include <cstring>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

// Each is compared as UTF-8 text against the paths getPath gives for the archive's entries; a
// single missing one rejects the file.
const fs::path ZIP_REQUIRED_FILES[7] = {
    nativePath("d3d11.dll"),
    nativePath("KOVA/Settings.ini"),
    nativePath("KOVA Mod/scripts/Client.py"),
    nativePath("KOVA Mod/scripts/CommandClient.py"),
    nativePath("KOVA Mod/scripts/Log.py"),
    nativePath("KOVA Mod/scripts/Message.py"),
    nativePath("KOVA Mod/scripts/SimulationClient.py"),
};

constexpr char ACRONYM[] = "KOVA";
constexpr std::size_t ACRONYM_LENGTH = sizeof(ACRONYM) - 1;

}

bool isValidKOVAZipFS(const fs::path& zip)
{
    const std::string name = kova::platform::utf8FromPath(zip.filename());
    // A case-sensitive prefix: kova.zip fails on its name, while KOVA-1.0.zip passes.
    if (name.size() < ACRONYM_LENGTH || std::memcmp(name.data(), ACRONYM, ACRONYM_LENGTH) != 0)
        return false;
    // An exact match, so a .ZIP extension is refused.
    if (zip.extension().compare(".zip") != 0)
        return false;

    ZIPArchive archive(zip, nullptr);
    std::unordered_set<std::string> entries;
    // nextEntry ends quietly at a damaged header, so a broken archive reads as missing entries
    // rather than as an error.
    while (std::optional<ZIPArchiveEntry> entry = archive.nextEntry())
        entries.insert(kova::platform::utf8FromPath(entry->getPath()));

    for (const fs::path& required : ZIP_REQUIRED_FILES) {
        if (entries.count(kova::platform::utf8FromPath(required)) == 0)
            return false;
    }
    return true;
}

bool isValidKOVAZip(const std::string& zip)
{
    return isValidKOVAZipFS(kova::platform::pathFromUtf8(zip));
}

fs::path guessKOVAZipPathFS()
{
    const fs::path folder = fs::current_path();
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (isValidKOVAZipFS(entry.path()))
            return folder / entry.path();
    }
    return {};
}

std::string guessKOVAZipPath()
{
    return kova::platform::utf8FromPath(guessKOVAZipPathFS());
}
