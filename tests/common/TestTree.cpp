/*
 * Builds and tears down a folder tree for one test. The constructor makes a unique root and points
 * the temporary-folder variables into it through saveAndSet; on POSIX it also points HOME and
 * WINEPREFIX there. It then lays out the game and documents folders and empties the library's
 * folder caches. Each variable's earlier value is kept in saved, and the destructor writes those
 * values back, clears the caches again and deletes the tree. On Windows with GameFolders::System
 * the game folders sit at fixed system places, and libraries taken out of the system folder are
 * renamed aside and renamed back on destruction.
 */
#include "TestTree.h"

#include "KOVAInstall/Directories.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shlobj.h>
#endif

namespace fs = std::filesystem;

namespace kova::test {

namespace {

// The temporary folder of the process before any tree changed its variables.
const fs::path& systemTempDir()
{
    // Initialised on the first call only, so later calls return the folder seen then, even while a
    // tree has redirected the variables. A tree calls this while choosing its root, before its own
    // saveAndSet runs.
    static const fs::path folder = fs::temp_directory_path();
    return folder;
}

#ifdef _WIN32
fs::path makeUniqueFolder(const fs::path& parent)
{
    const std::string stem = "kova-tree-" + std::to_string(GetCurrentProcessId()) + '-';
    // Names take the form kova-tree-<pid>-<n>, with n counting from 0. create_directory returns
    // false when the folder already exists, so the loop goes on from ...-0 to ...-1 and so on
    // until it creates a new folder.
    for (unsigned attempt = 0;; ++attempt) {
        const fs::path folder = parent / (stem + std::to_string(attempt));
        if (fs::create_directory(folder))
            return folder;
    }
}

// The variables live twice on Windows: in the process's environment block, which
// GetTempPathW reads, and in the C runtime's copy, which getenv reads.
bool readVariable(const char* name, std::string& value)
{
    const std::wstring wideName = fs::u8path(name).wstring();
    // Called with no buffer, GetEnvironmentVariableW returns the size it needs, counting the
    // terminating null. It returns 0 when the variable is absent or the call fails, and that case
    // is reported as unset.
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0)
        return false;
    std::wstring buffer(size, L'\0');
    // The second call returns the length without the terminator, so this resize drops the trailing
    // null. A 3-character value gets a buffer of 4 and ends with length 3.
    buffer.resize(GetEnvironmentVariableW(wideName.c_str(), buffer.data(), size));
    value = fs::path(buffer).u8string();
    return true;
}

void writeVariable(const char* name, const std::string* value)
{
    const std::wstring wideName = fs::u8path(name).wstring();
    // A null value unsets the variable in both copies: SetEnvironmentVariableW is given a null
    // pointer and _wputenv_s an empty string.
    const std::wstring wideValue = value ? fs::u8path(*value).wstring() : std::wstring();
    SetEnvironmentVariableW(wideName.c_str(), value ? wideValue.c_str() : nullptr);
    _wputenv_s(wideName.c_str(), wideValue.c_str());
}

// These are the names the constructor redirects and setTempDirVariable rewrites, in this order; on
// POSIX the list holds TMPDIR only.
const char* const TEMP_VARIABLES[] = {"TMP", "TEMP"};

// The prefix's folders that a tree with GameFolders::System creates and deletes.
fs::path systemDocuments()
{
    wchar_t buffer[MAX_PATH] = {};
    // Throws rather than returning an empty path, so no removal below runs on a path built from
    // nothing.
    if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK)
        throw std::runtime_error("the system names no documents folder");
    return buffer;
}

const fs::path SYSTEM_GAME_TOP = L"C:\\Program Files\\EA Games";

void removeSystemGameFolders()
{
    // Runs before a System tree lays out its folders and again when it is deleted, so nothing from
    // an earlier test is left in these folders.
    removeTree(SYSTEM_GAME_TOP);
    removeTree(systemDocuments() / "Electronic Arts");
}
#else
fs::path makeUniqueFolder(const fs::path& parent)
{
    std::string pattern = (parent / "kova-tree-XXXXXX").string();
    // mkdtemp replaces the six X characters in place and creates the folder, so pattern ends up
    // holding the path that was created.
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    // canonical also resolves any symbolic link in parent, so root() is an absolute path without
    // links.
    return fs::canonical(pattern);
}

bool readVariable(const char* name, std::string& value)
{
    const char* text = std::getenv(name);
    if (text)
        value = text;
    return text != nullptr;
}

void writeVariable(const char* name, const std::string* value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

const char* const TEMP_VARIABLES[] = {"TMPDIR"};
#endif

}

TestTree::TestTree(const fs::path& parent) : TestTree(parent, GameFolders::Own) {}

TestTree::TestTree(GameFolders folders) : TestTree({}, folders) {}

// The root exists before the body runs; an empty parent means the saved system temporary folder.
TestTree::TestTree(const fs::path& parent, GameFolders folders)
    : rootDir(makeUniqueFolder(parent.empty() ? systemTempDir() : parent)), gameFolders(folders)
{
    // tmp is created and the variables are pointed at it before anything else, so every original
    // value is captured in saved first.
    fs::create_directories(tempDir());
    for (const char* name : TEMP_VARIABLES)
        saveAndSet(name, tempDir().u8string());

#ifdef _WIN32
    if (gameFolders == GameFolders::System) {
        // Runs before any system folder is touched.
        requireDisposablePrefix();
        // What an earlier test left there goes first.
        removeSystemGameFolders();
        installFolder = SYSTEM_GAME_TOP / native("The Sims 4/");
        docsFolder = systemDocuments() / "Electronic Arts" / "The Sims 4";
    } else {
        installFolder = rootDir / native("C/Program Files/EA Games/The Sims 4/");
        docsFolder = rootDir / native("Documents/Electronic Arts/The Sims 4");
    }
#else
    // Each folder exists before its variable is set to it.
    for (const auto& [name, folder] : {std::pair{"HOME", home()}, std::pair{"WINEPREFIX", winePrefix()}}) {
        fs::create_directories(folder);
        saveAndSet(name, folder.string());
    }
    fs::create_directories(systemDir());
    fs::create_directories(winePrefix() / "dosdevices");
    // The relative target makes dosdevices/c: resolve to winePrefix()/drive_c, so driveRoot('C')
    // and systemDir() lie on the same drive.
    fs::create_directory_symlink("../drive_c", winePrefix() / "dosdevices" / "c:");
    for (const std::string& name : requisiteLibraryNames())
        fs::copy_file(fixtures::plainLibrary(), systemDir() / name, fs::copy_options::overwrite_existing);
    installFolder = driveRoot('C') / "Program Files/EA Games/The Sims 4/";
    docsFolder = home() / "Documents/Electronic Arts/The Sims 4";
#endif

    writeFile(gameBinDir() / "TS4_x64.exe", "game");
    fs::create_directories(modsDir());
    // Runs after every variable is set, so the library's next lookups see the tree's folders.
    forgetCachedFolders();
}

TestTree::~TestTree()
{
    for (const SavedVariable& variable : saved)
        writeVariable(variable.name, variable.wasSet ? &variable.value : nullptr);
    forgetCachedFolders();
    try {
#ifdef _WIN32
        // Each library is renamed back from its .kova-removed name before the root is deleted.
        for (const std::string& name : removedLibraries)
            fs::rename(systemDir() / fs::u8path(name + ".kova-removed"), systemDir() / fs::u8path(name));
        if (gameFolders == GameFolders::System)
            removeSystemGameFolders();
        removeTree(rootDir);
#else
        // remove_all deletes symbolic links such as dosdevices/c: as links and leaves their
        // targets alone.
        fs::remove_all(rootDir);
#endif
    } catch (const std::exception&) {
        // A tree that cannot be deleted must not end the test program.
    }
}

void TestTree::saveAndSet(const char* name, const std::string& value)
{
    SavedVariable variable{name, false, {}};
    // wasSet tells an unset variable apart from one set to an empty string, so the destructor can
    // unset it instead of writing an empty value.
    variable.wasSet = readVariable(name, variable.value);
    saved.push_back(variable);
    writeVariable(name, &value);
}

fs::path TestTree::tempDir() const { return rootDir / "tmp"; }

fs::path TestTree::systemDir() const
{
#ifdef _WIN32
    wchar_t buffer[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        throw std::runtime_error("the system names no system folder");
    return buffer;
#else
    return winePrefix() / "drive_c/windows/system32";
#endif
}

fs::path TestTree::gameBinDir() const { return installDir() / native("Game/Bin"); }
fs::path TestTree::modsDir() const { return docsDir() / "Mods"; }
fs::path TestTree::kovaDataDir() const { return docsDir() / "KOVA"; }

fs::path TestTree::extractionDir(const fs::path& zip) const
{
    return tempDir() / zip.filename();
}

void TestTree::setTempDirVariable(const std::string& folder)
{
    // No save here: the constructor already saved the originals, and the destructor restores
    // those.
    for (const char* name : TEMP_VARIABLES)
        writeVariable(name, &folder);
    forgetCachedFolders();
}

void TestTree::removeSystemLibrary(const std::string& name)
{
#ifdef _WIN32
    if (gameFolders != GameFolders::System)
        throw std::logic_error("the system folder is the prefix's: only a tree with GameFolders::System changes it");
    requireDisposablePrefix();
    // The library is renamed rather than deleted, and its name is recorded so the destructor can
    // rename it back.
    fs::rename(systemDir() / fs::u8path(name), systemDir() / fs::u8path(name + ".kova-removed"));
    removedLibraries.push_back(name);
#else
    // On POSIX the copy is just deleted, since the whole tree is deleted anyway.
    fs::remove(systemDir() / name);
#endif
}

#ifndef _WIN32
fs::path TestTree::home() const { return rootDir / "home"; }
fs::path TestTree::winePrefix() const { return rootDir / "wine"; }

fs::path TestTree::driveRoot(char letter) const
{
    // dosdevices names use lower case, so 'C' gives "c:/". The cast to unsigned char keeps tolower
    // defined for every char value.
    const char drive[] = {static_cast<char>(std::tolower(static_cast<unsigned char>(letter))), ':', '/', '\0'};
    return winePrefix() / "dosdevices" / drive;
}
#endif

void forgetCachedFolders()
{
    // Both caches are plain (not const) objects of the library, so writing through the
    // references is sound. A lookup that fails here leaves its cache empty anyway.
    try {
        // Each cache is cleared in its own try, so a lookup that throws cannot keep the other
        // cache from being emptied.
        const_cast<fs::path&>(getUserDocumentsPath()).clear();
    } catch (const std::exception&) {
    }
    try {
        const_cast<std::string&>(getTempDir()).clear();
    } catch (const std::exception&) {
    }
}

std::vector<ZipEntry> installableReleaseEntries(const fs::path& library)
{
    std::vector<ZipEntry> entries = releaseEntries(true);
    for (ZipEntry& entry : entries) {
        // Only d3d11.dll gets the library's bytes; the other entries keep their text contents.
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
