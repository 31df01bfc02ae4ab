#pragma once

// A private folder tree per test with a game installation, the game's documents folder
// and a temporary folder of its own, which the process's temporary folder variables
// point at. On POSIX systems HOME, TMPDIR and WINEPREFIX point into it, with a
// Wine-style system folder. On Windows TMP and TEMP point into it, the system folder is
// the system's own, and the game's folders lie where GameFolders says.

#include <filesystem>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "TestZip.h"

namespace kova::test {

// Where a tree on Windows puts the game's installation and documents folders. A POSIX
// tree holds both inside its own folder whichever is asked for.
enum class GameFolders
{
    Own,     // inside the tree: trees of tests that run at the same time stay apart
    System,  // "C:\Program Files\EA Games\The Sims 4\" and the user's Documents folder,
             // which the whole Wine prefix shares: its tests hold the lock "wineprefix"
};

class TestTree
{
public:
    // Creates the tree in a new folder below parent (the system's temporary folder
    // when empty) and points the temporary folder variables into it. Holds:
    //   systemDir()   every requisite library (on POSIX systems each a copy of
    //                 fixtures::plainLibrary(); on Windows the system's own)
    //   installDir()  Game/Bin/TS4_x64.exe
    //   docsDir()     an empty Mods folder
    explicit TestTree(const std::filesystem::path& parent = {});
    explicit TestTree(GameFolders gameFolders);
    // Restores the variables and the system folder and deletes the tree and the game's
    // folders; links are deleted as links.
    ~TestTree();

    TestTree(const TestTree&) = delete;
    TestTree& operator=(const TestTree&) = delete;

    const std::filesystem::path& root() const { return rootDir; }
    std::filesystem::path tempDir() const;       // the process's temporary folder
    std::filesystem::path systemDir() const;     // where the requisite libraries are looked for
    // The game's installation folder as the installation guess gives it, ending in a
    // separator: "C:\Program Files\EA Games\The Sims 4\" on Windows (GameFolders::System).
    const std::filesystem::path& installDir() const { return installFolder; }
    std::filesystem::path gameBinDir() const;    // installDir()/Game/Bin
    // Documents/Electronic Arts/The Sims 4 below the user's (or the tree's) home folder.
    const std::filesystem::path& docsDir() const { return docsFolder; }
    std::filesystem::path modsDir() const;       // docsDir()/Mods
    std::filesystem::path kovaDataDir() const;   // docsDir()/KOVA
    // Where an install extracts the given release ZIP.
    std::filesystem::path extractionDir(const std::filesystem::path& zip) const;

    // Points the process's temporary folder variables (TMPDIR; on Windows TMP and TEMP)
    // at folder, which need not exist, until the tree is deleted.
    void setTempDirVariable(const std::string& folder);
    // Takes the library out of the system folder until the tree is deleted. On Windows
    // that folder is the prefix's: only for a tree with GameFolders::System.
    void removeSystemLibrary(const std::string& name);

#ifndef _WIN32
    // The POSIX tree's Wine-style layout.
    std::filesystem::path home() const;          // HOME
    std::filesystem::path winePrefix() const;    // WINEPREFIX
    std::filesystem::path driveRoot(char letter) const;  // dosdevices/x:/
#endif

private:
    struct SavedVariable
    {
        const char* name;
        bool wasSet;
        std::string value;
    };

    TestTree(const std::filesystem::path& parent, GameFolders gameFolders);
    void saveAndSet(const char* name, const std::string& value);

    std::filesystem::path rootDir;
    GameFolders gameFolders;
    std::filesystem::path installFolder;
    std::filesystem::path docsFolder;
    std::vector<SavedVariable> saved;
    std::vector<std::string> removedLibraries;
};

// The library asks the system for the user's documents folder and the temporary folder
// once per process and keeps the answers, as one run of the installer needs. Tests change
// both folders from one test to the next: this empties the two caches, through the
// references the library hands out, so that the library asks the system again. Every
// tree does it when it is made, when it changes the temporary folder and when it is deleted.
void forgetCachedFolders();

// The seven release entries (folder entries first) with library's bytes as d3d11.dll,
// so that an install can load it.
std::vector<ZipEntry> installableReleaseEntries(
    const std::filesystem::path& library = fixtures::plainLibrary());
void writeInstallableReleaseZip(const std::filesystem::path& zipPath,
                                const std::filesystem::path& library = fixtures::plainLibrary());

}
