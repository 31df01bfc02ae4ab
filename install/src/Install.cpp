#include "KOVAInstall/Install.h"

#include "GamePaths.h"
#include "KOVAInstall/Directories.h"
#include "KOVAInstall/FileOperations.h"
#include "KOVAInstall/InstallLogger.h"
#include "KOVAInstall/Libraries.h"
#include "KOVAInstall/ZIPArchive.h"
#include "KOVAInstall/ZIPValidation.h"
#include "Platform.h"
#include "Quoted.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;
using kova::platform::pathFromUtf8;
using kova::platform::utf8FromPath;

namespace {

// What an install moves from the extracted release, and where it goes.
const fs::path BIN_INSTALL_FILES[] = {"d3d11.dll"};    // into the game's Game\Bin folder
const fs::path DOCS_INSTALL_FILES[] = {"KOVA"};        // into the documents folder
const fs::path MOD_INSTALL_FILES[] = {"KOVA Mod"};     // into the Mods folder

fs::path kovaDataFolder(const fs::path& docsDir)
{
    return docsDir / "KOVA";
}

fs::path modsFolder(const fs::path& docsDir)
{
    return docsDir / "Mods";
}

// An extraction folder that this library made holds this mark at its top. The mark
// names the folder's own identity, so a copy of the folder carries no valid mark.
const fs::path EXTRACTION_MARK = ".kova-extraction";

std::string markText(const fs::path& folder)
{
    return "KOVA extraction folder " + kova::platform::itemIdentity(folder) + '\n';
}

// Marks the folder that the install has just created. When the mark cannot be written
// (a full disk), the folder goes again, so that it does not stand in the way of the
// next install unmarked.
void markExtractionFolder(const fs::path& folder)
{
    const fs::path mark = folder / EXTRACTION_MARK;
    errno = 0;
    std::ofstream stream(mark, std::ios::binary | std::ios::trunc);
    stream << markText(folder);
    stream.close();
    if (stream)
        return;
    const std::error_code reason(errno ? errno : EIO, std::generic_category());
    std::error_code ignored;
    fs::remove(mark, ignored);
    try {
        kova::platform::removeEmptyFolder(folder);
    } catch (const fs::filesystem_error&) {
        // Something else is in it now; it stays.
    }
    throw InstallError(toString("Unable to mark the extraction directory ", quoted(folder), ": ", reason.message()));
}

bool isMarkedExtractionFolder(const fs::path& folder)
{
    const fs::path mark = folder / EXTRACTION_MARK;
    if (kova::platform::isLink(mark) || !fs::is_regular_file(mark))
        return false;
    const std::string expected = markText(folder);
    std::ifstream stream(mark, std::ios::binary);
    std::string text(expected.size() + 1, '\0');
    stream.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(stream.gcount()));
    return text == expected;
}

bool isRealFolder(const fs::path& path)
{
    return !kova::platform::isLink(path) && fs::is_directory(path);
}

// An empty mark at the top of a folder: what an install left when the disk was full.
bool isEmptyMark(const fs::path& path)
{
    return path.filename() == EXTRACTION_MARK && !kova::platform::isLink(path) && fs::is_regular_file(path)
           && fs::file_size(path) == 0;
}

// Whether the folder holds folders only, at every depth: no file, no link, nothing else
// (but an empty mark at its top). Such a folder loses nothing when it goes, whoever made
// it: an earlier install whose mark a temporary-files cleaner took, or one that ended
// before it wrote its mark.
bool holdsOnlyFolders(const fs::path& folder, bool top = true)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (top && isEmptyMark(entry.path()))
            continue;
        if (!isRealFolder(entry.path()) || !holdsOnlyFolders(entry.path(), false))
            return false;
    }
    return true;
}

// Removes a tree of folders bottom-up, each with a call that removes only an empty
// folder: a file put there meanwhile fails the removal instead of being lost.
void removeFolders(const fs::path& folder, bool top = true)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (top && isEmptyMark(entry.path()))
            fs::remove(entry.path());
        else if (isRealFolder(entry.path()))
            removeFolders(entry.path(), false);
        else
            kova::platform::removeEmptyFolder(entry.path());
    }
    kova::platform::removeEmptyFolder(folder);
}

// Deletes what an earlier run left in its marked folder. The mark stays: a run that
// ends part-way leaves a folder that is still marked, which the next install empties.
void emptyMarkedFolder(const fs::path& folder)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() != EXTRACTION_MARK)
            kova::platform::removeTree(entry.path());
    }
}

// Whether the file lies at or below the existing folder: by its path as given, or by
// its path with every link on the way resolved, the file's own included. A folder that
// is a link holds nothing of its own: deleting it deletes nothing behind it.
bool liesIn(const fs::path& file, const fs::path& folder)
{
    const fs::path filePath = fs::absolute(file).lexically_normal();
    const fs::path folderPath = fs::absolute(folder).lexically_normal();
    if (std::mismatch(folderPath.begin(), folderPath.end(), filePath.begin(), filePath.end()).first
        == folderPath.end())
        return true;
    if (kova::platform::isLink(folder))
        return false;
    const std::string identity = kova::platform::itemIdentity(folder);
    for (fs::path above = kova::platform::finalPath(file).parent_path(); !above.empty();
         above = above.parent_path()) {
        std::error_code error;
        if (fs::is_directory(above, error) && kova::platform::itemIdentity(above) == identity)
            return true;
        if (above == above.parent_path())
            break;
    }
    return false;
}

// The extraction folder is named after the ZIP file; a path that names no file would
// name the temporary folder itself or a folder above it. Windows drops trailing dots
// and blanks, so a name made of them alone names no file either.
void requireFileName(const fs::path& zip)
{
    const std::string name = utf8FromPath(zip.filename());
    if (name.find_first_not_of(". ") == std::string::npos)
        throw ZIPError(toString("Error opening archive: ", quoted(zip), " names no file"));
}

InstallError extractionRefused(const fs::path& folder, const char* reason)
{
    return InstallError(toString("Unable to extract the KOVA ZIP to ", quoted(folder), ": ", reason));
}

// Makes an empty, marked extraction folder. The release is extracted into an empty
// folder, so that what an earlier run left there (files that this release no longer
// ships) is not installed with it. What stands there goes only when nothing of anybody
// else's can go with it: a folder that an earlier install marked is emptied, a folder
// that holds folders only is removed, a link is removed as a link; never when it holds
// the release itself. Anything else is left alone and fails the install.
void prepareExtractionFolder(const fs::path& folder, const fs::path& zip, InstallLogger& logger)
{
    const bool link = kova::platform::isLink(folder);
    if (link || fs::exists(folder)) {
        if (liesIn(zip, folder))
            throw extractionRefused(folder, "the KOVA ZIP file itself lies there. Move the KOVA ZIP file "
                                            "elsewhere or rename it.");
        const bool marked = !link && fs::is_directory(folder) && isMarkedExtractionFolder(folder);
        if (!link && !marked) {
            if (!fs::is_directory(folder))
                throw extractionRefused(folder, "a file that no install of this installer made lies there. "
                                                "Move it away or rename the KOVA ZIP file.");
            if (!holdsOnlyFolders(folder))
                throw extractionRefused(folder, "it holds files that no install of this installer marked. "
                                                "Move it away or rename the KOVA ZIP file.");
        }
        logger.info("Deleting what an earlier run left in ", quoted(folder), "...");
        if (marked) {
            emptyMarkedFolder(folder);
            return;
        }
        if (link)
            kova::platform::removeLink(folder);
        else
            removeFolders(folder);
    }
    // Only a folder that this call creates is marked and extracted into: whatever was
    // put there since the check above stays as it is.
    fs::create_directories(folder.parent_path());
    std::error_code error;
    if (!fs::create_directory(folder, error)) {
        if (error && error != std::errc::file_exists)
            throw fs::filesystem_error("cannot create directory", folder, error);
        throw extractionRefused(folder, "something else appeared there while the installer was creating it. "
                                        "Move it away or rename the KOVA ZIP file.");
    }
    markExtractionFolder(folder);
}

}

template <typename List>
void installFiles(const fs::path& sourceRoot, const fs::path& targetRoot, const List& files,
                  unsigned int options, InstallLogger& logger)
{
    for (const fs::path& file : files)
        rename(sourceRoot / file, targetRoot / file, options, logger);
}

template KOVA_API void installFiles<fs::path[1]>(const fs::path&, const fs::path&,
                                                 const fs::path (&)[1], unsigned int,
                                                 InstallLogger&);

const char* yesOrNo(bool value)
{
    return value ? "Yes" : "No";
}

void installFS(const fs::path& zip, const fs::path& installDir, const fs::path& docsDir,
               unsigned int options, InstallLogger& logger)
{
    const fs::path kovaDir = kovaDataFolder(docsDir);
    logger.info("KOVA File: ", utf8FromPath(zip));
    logger.info("Sims 4 Install Dir: ", utf8FromPath(installDir));
    logger.info("Sims 4 Documents Dir: ", utf8FromPath(docsDir));
    logger.info("KOVA Documents Dir: ", utf8FromPath(kovaDir));

    bool zipValid = false;
    bool installDirValid = false;
    bool docsDirValid = false;
    try {
        logger.info("Using KOVA Install Library, built on ", __DATE__);

        zipValid = isValidKOVAZipFS(zip);
        if (!zipValid)
            logger.warn("Specified KOVA ZIP file doesn't appear to be a valid KOVA release.");
        installDirValid = isValidTS4InstallDirFS(installDir);
        if (!installDirValid)
            logger.warn("Specified Sims 4 installation directory does not appear to be valid");
        docsDirValid = isValidTS4DocsDirFS(docsDir);
        if (!docsDirValid)
            logger.warn("Specified Sims 4 documents directory does not appear to be valid.");

        logger.info("Checking system for requisite libraries...");
        if (!areRequisiteLibrariesInstalled(installDir, logger))
            throw InstallError("Requisite library missing");
        logger.info("Looks like all the libraries we need are there. Proceeding...");

        logger.info("Extracting KOVA ZIP to a temporary directory...");
        const std::string& tempDir = getTempDir();
        // An empty text would extract into the working folder.
        if (tempDir.empty())
            throw InstallError("Unable to determine the temporary directory");
        // The release is opened before anything in the temporary folder is touched.
        requireFileName(zip);
        ZIPArchive archive(zip, &logger);
        const fs::path extractionDir = pathFromUtf8(tempDir) / zip.filename();
        prepareExtractionFolder(extractionDir, zip, logger);
        archive.extractAll(extractionDir);
        logger.info("Files extracted successfully.");

        logger.info("Testing KOVA DLL...");
        if (!testLibraryLoad(logger, extractionDir / "d3d11.dll"))
            throw InstallError("Unable to load the KOVA DLL");

        logger.info("Backing up Settings.ini file if it exists...");
        backup(kovaDir / "Settings.ini", options, logger);

        const fs::path gameLibraryDir = installDir / BIN_DIR;
        enableReshadeLikeCompatiblity(gameLibraryDir, options, logger);

        logger.info("Installing DLL and related files...");
        installFiles(extractionDir, gameLibraryDir, BIN_INSTALL_FILES, options, logger);
        logger.info("Installing data files...");
        installFiles(extractionDir, docsDir, DOCS_INSTALL_FILES, options, logger);
        logger.info("Installing Sims 4 mod files...");
        installFiles(extractionDir, modsFolder(docsDir), MOD_INSTALL_FILES, options, logger);
        logger.info("Mod installed successfully.");
    } catch (const std::exception& error) {
        logger.error("Installer failed!: ", error.what());
        logger.info("Further Information: KOVA ZIP File Valid? ", yesOrNo(zipValid),
                    ". Install Dir Valid? ", yesOrNo(installDirValid),
                    ". Docs Dir Valid? ", yesOrNo(docsDirValid), ".");
        return;
    }

    logger.info("Installation complete. Looks like everything worked ok.");
    if (options & OPTION_SIMULATE)
        logger.debug("Simulate: This is the end of the simulated installation. Absolutely nothing was changed.");
}

void install(const std::string& zip, const std::string& installDir, const std::string& docsDir,
             unsigned int options, InstallLogger& logger)
{
    const fs::path docsPath = pathFromUtf8(docsDir);
    const fs::path installPath = pathFromUtf8(installDir);
    const fs::path zipPath = pathFromUtf8(zip);
    installFS(zipPath, installPath, docsPath, options, logger);
}

void uninstallFS(const fs::path& installDir, const fs::path& docsDir, unsigned int options,
                 InstallLogger& logger)
{
    logger.info("Uninstalling KOVA...");
    const fs::path gameLibraryDir = installDir / BIN_DIR;
    const fs::path library = gameLibraryDir / BIN_INSTALL_FILES[0];
    // A ReShade or GShade library in KOVA's place is not KOVA's to delete.
    if (const char* wrapper = isReShadeLikeInstalledFS(gameLibraryDir))
        logger.warn(toString("Leaving ", quoted(library), " in place: it is ", wrapper, "'s library, not KOVA's."));
    else
        remove(library, options, logger);
    remove(modsFolder(docsDir) / MOD_INSTALL_FILES[0], options, logger);
    remove(kovaDataFolder(docsDir), options, logger);
    logger.info("Uninstallation complete. Thanks for trying KOVA.");
    if (options & OPTION_SIMULATE)
        logger.debug("Simulate: This is the end of the simulated uninstallation. Absolutely nothing was changed.");
}

void uninstall(const std::string& installDir, const std::string& docsDir, unsigned int options,
               InstallLogger& logger)
{
    const fs::path docsPath = pathFromUtf8(docsDir);
    const fs::path installPath = pathFromUtf8(installDir);
    uninstallFS(installPath, docsPath, options, logger);
}
