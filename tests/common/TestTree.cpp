#include "TestTree.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace kova::test {

namespace {

// The temporary folder of the process before any tree changed TMPDIR.
const fs::path& systemTempDir()
{
    static const fs::path folder = fs::temp_directory_path();
    return folder;
}

fs::path makeUniqueFolder(const fs::path& parent)
{
    std::string pattern = (parent / "kova-tree-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    return fs::canonical(pattern);
}

}

TestTree::TestTree(const fs::path& parent)
    : rootDir(makeUniqueFolder(parent.empty() ? systemTempDir() : parent))
{
    const std::pair<const char*, fs::path> variables[] = {
        {"HOME", home()}, {"TMPDIR", tempDir()}, {"WINEPREFIX", winePrefix()}};
    for (const auto& [name, folder] : variables) {
        const char* value = std::getenv(name);
        saved.push_back({name, value != nullptr, value ? value : ""});
        fs::create_directories(folder);
        setenv(name, folder.c_str(), 1);
    }

    fs::create_directories(systemDir());
    fs::create_directories(winePrefix() / "dosdevices");
    fs::create_directory_symlink("../drive_c", winePrefix() / "dosdevices" / "c:");
    for (const std::string& name : requisiteLibraryNames())
        fs::copy_file(fixtures::plainLibrary(), systemDir() / name,
                      fs::copy_options::overwrite_existing);

    writeFile(gameBinDir() / "TS4_x64.exe", "game");
    fs::create_directories(modsDir());
}

TestTree::~TestTree()
{
    for (const SavedVariable& variable : saved) {
        if (variable.wasSet)
            setenv(variable.name, variable.value.c_str(), 1);
        else
            unsetenv(variable.name);
    }
    std::error_code ignored;
    fs::remove_all(rootDir, ignored);
}

fs::path TestTree::home() const { return rootDir / "home"; }
fs::path TestTree::tempDir() const { return rootDir / "tmp"; }
fs::path TestTree::winePrefix() const { return rootDir / "wine"; }
fs::path TestTree::systemDir() const { return winePrefix() / "drive_c/windows/system32"; }

fs::path TestTree::driveRoot(char letter) const
{
    const char drive[] = {static_cast<char>(std::tolower(static_cast<unsigned char>(letter))), ':', '/', '\0'};
    return winePrefix() / "dosdevices" / drive;
}

fs::path TestTree::installDir() const { return driveRoot('C') / "Program Files/EA Games/The Sims 4/"; }
fs::path TestTree::gameBinDir() const { return installDir() / "Game/Bin"; }
fs::path TestTree::docsDir() const { return home() / "Documents/Electronic Arts/The Sims 4"; }
fs::path TestTree::modsDir() const { return docsDir() / "Mods"; }
fs::path TestTree::kovaDataDir() const { return docsDir() / "KOVA"; }

fs::path TestTree::extractionDir(const fs::path& zip) const
{
    return tempDir() / zip.filename();
}

std::vector<ZipEntry> installableReleaseEntries(const fs::path& library)
{
    std::vector<ZipEntry> entries = releaseEntries(true);
    for (ZipEntry& entry : entries) {
        if (entry.name == "d3d11.dll")
            entry.contents = readFile(library);
    }
    return entries;
}

void writeInstallableReleaseZip(const fs::path& zipPath, const fs::path& library)
{
    writeZip(zipPath, installableReleaseEntries(library));
}

}
