#pragma once

// A private folder tree per test, pointed at by HOME, TMPDIR and WINEPREFIX, with a
// Wine-style system folder, a game installation and the game's documents folder.

#include <filesystem>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "TestZip.h"

namespace kova::test {

class TestTree
{
public:
    // Creates the tree in a new folder below parent (the system's temporary folder
    // when empty) and points HOME, TMPDIR and WINEPREFIX into it. Holds:
    //   systemDir()   every requisite library, each a copy of fixtures::plainLibrary()
    //   installDir()  Game/Bin/TS4_x64.exe, on drive C under Program Files/EA Games
    //   docsDir()     an empty Mods folder
    explicit TestTree(const std::filesystem::path& parent = {});
    // Restores the three variables and deletes the tree.
    ~TestTree();

    TestTree(const TestTree&) = delete;
    TestTree& operator=(const TestTree&) = delete;

    const std::filesystem::path& root() const { return rootDir; }
    std::filesystem::path home() const;          // HOME
    std::filesystem::path tempDir() const;       // TMPDIR
    std::filesystem::path winePrefix() const;    // WINEPREFIX
    std::filesystem::path systemDir() const;     // drive_c/windows/system32
    std::filesystem::path driveRoot(char letter) const;  // dosdevices/x:/
    // The game's installation folder as the installation guess gives it: drive C's
    // root followed by "Program Files/EA Games/The Sims 4/".
    std::filesystem::path installDir() const;
    std::filesystem::path gameBinDir() const;    // installDir()/Game/Bin
    std::filesystem::path docsDir() const;       // HOME/Documents/Electronic Arts/The Sims 4
    std::filesystem::path modsDir() const;       // docsDir()/Mods
    std::filesystem::path kovaDataDir() const;   // docsDir()/KOVA
    // Where an install extracts the given release ZIP.
    std::filesystem::path extractionDir(const std::filesystem::path& zip) const;

private:
    struct SavedVariable
    {
        const char* name;
        bool wasSet;
        std::string value;
    };

    std::filesystem::path rootDir;
    std::vector<SavedVariable> saved;
};

// The seven release entries (folder entries first) with library's bytes as d3d11.dll,
// so that an install can load it.
std::vector<ZipEntry> installableReleaseEntries(
    const std::filesystem::path& library = fixtures::plainLibrary());
void writeInstallableReleaseZip(const std::filesystem::path& zipPath,
                                const std::filesystem::path& library = fixtures::plainLibrary());

}
