/*
 * Installs the mod from a release ZIP and uninstalls it. installFS logs the paths and three
 * validity checks, which only warn, then requires full paths and the system libraries. It extracts
 * the release into a private folder under the temporary folder, test-loads the extracted
 * d3d11.dll, backs up Settings.ini, and renames a ReShade-like d3d11.dll aside. Only then does it
 * move the three release items into the game's Bin folder, the documents folder and the Mods
 * folder. A std::exception inside installFS is logged and ends the install without reaching the
 * caller, while uninstallFS lets its errors through.
 */
#include "KOVAInstall/Install.h"

#include "ExtractionFolder.h"
#include "GamePaths.h"
#include "KOVAInstall/Directories.h"
#include "KOVAInstall/FileOperations.h"
#include "KOVAInstall/InstallLogger.h"
#include "KOVAInstall/Libraries.h"
#include "KOVAInstall/ZIPArchive.h"
#include "KOVAInstall/ZIPValidation.h"
#include "Platform.h"
#include "Quoted.h"


namespace fs = std::filesystem;
using kova::platform::pathFromUtf8;
using kova::platform::utf8FromPath;

namespace {

// What an install moves from the extracted release, and where it goes.
const fs::path BIN_INSTALL_FILES[] = {"d3d11.dll"};    // into the game's Game\Bin folder
// The KOVA folder lands at docsDir/KOVA, the same folder that kovaDataFolder() names, so it is
// where Settings.ini and its backup live.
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

// The extraction folder is named after the ZIP file; a path that names no file would
// name the temporary folder itself or a folder above it. Windows drops trailing dots
// and blanks, so a name made of them alone names no file either.
void requireFileName(const fs::path& zip)
{
    const std::string name = utf8FromPath(zip.filename());
    // A name made only of dots and blanks fails, as does an empty one. For example, "dir/.." gives
    // "..", and "dir/" gives an empty name; both reach npos and raise. "KOVA.zip" stops at 'K' and
    // passes.
    if (name.find_first_not_of(". ") == std::string::npos)
        throw ZIPError(toString("Error opening archive: ", quoted(zip), " names no file"));
}

// Nothing is installed or removed through a folder that is not named in full: an empty or
// relative path would lead into whatever folder the program was started in.
void requireFullPath(const fs::path& folder, const char* name)
{
    // These checks are raised, not logged, so an empty or relative folder stops the install or
    // uninstall before anything is touched.
    if (folder.empty())
        throw InstallError(toString("The ", name, " is empty: the mod's files are only changed in a folder "
                                    "named by its full path"));
    if (!folder.is_absolute())
        throw InstallError(toString("The ", name, " ", quoted(folder), " is not a full path: the mod's files are "
                                    "only changed in a folder named by its full path"));
}

const char* const INSTALL_DIR_NAME = "Sims 4 installation directory";
const char* const DOCS_DIR_NAME = "Sims 4 documents directory";

}

// Each listed name is moved by rename(), which merges a folder file by file into an existing one
// and replaces any file of the same name. For example, extractionDir/"KOVA Mod" goes to
// docsDir/Mods/"KOVA Mod".
template <typename List>
void installFiles(const fs::path& sourceRoot, const fs::path& targetRoot, const List& files,
                  unsigned int options, InstallLogger& logger)
{
    for (const fs::path& file : files)
        rename(sourceRoot / file, targetRoot / file, options, logger);
}

// The explicit instantiation is exported for arrays of one path, which is the type of each of the
// three install lists.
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

    // The flags start false, so a failure raised before a check is reached reports that check as
    // "No" in the summary.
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
        // The validity checks above only warn, but the full-path rule raises, and inside this try
        // it ends in the failure log.
        requireFullPath(installDir, INSTALL_DIR_NAME);
        requireFullPath(docsDir, DOCS_DIR_NAME);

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
        const fs::path tempFolder = pathFromUtf8(tempDir);
        kova::prepareTemporaryFolder(tempFolder);
        // The extraction folder takes the ZIP's file name, so "/home/u/KOVA.zip" extracts into
        // tempFolder/"KOVA.zip".
        const fs::path extractionDir = tempFolder / zip.filename();
        kova::prepareExtractionFolder(extractionDir, zip, logger);
        kova::refuseEntriesOverTheMark(zip, extractionDir);
        archive.extractAll(extractionDir);
        logger.info("Files extracted successfully.");

        logger.info("Testing KOVA DLL...");
        // The extracted library must load before anything outside the temporary folder is changed.
        if (!testLibraryLoad(logger, extractionDir / "d3d11.dll"))
            throw InstallError("Unable to load the KOVA DLL");

        logger.info("Backing up Settings.ini file if it exists...");
        // This runs before the KOVA folder is moved, because rename() would replace the user's
        // Settings.ini with one that the release carries.
        backup(kovaDir / "Settings.ini", options, logger);

        const fs::path gameLibraryDir = installDir / BIN_DIR;
        // A ReShade-like d3d11.dll is renamed aside before KOVA's d3d11.dll is moved into the same
        // folder, where it would otherwise be replaced.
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
        // The caller learns of the failure only through the logger; nothing is raised.
        return;
    }

    logger.info("Installation complete. Looks like everything worked ok.");
    if (options & OPTION_SIMULATE)
        logger.debug("Simulate: This is the end of the simulated installation. Absolutely nothing was changed.");
}

void install(const std::string& zip, const std::string& installDir, const std::string& docsDir,
             unsigned int options, InstallLogger& logger)
{
    // The conversions lie outside installFS's try, so text that is not valid UTF-8 raises to the
    // caller.
    const fs::path docsPath = pathFromUtf8(docsDir);
    const fs::path installPath = pathFromUtf8(installDir);
    const fs::path zipPath = pathFromUtf8(zip);
    installFS(zipPath, installPath, docsPath, options, logger);
}

void uninstallFS(const fs::path& installDir, const fs::path& docsDir, unsigned int options,
                 InstallLogger& logger)
{
    logger.info("Uninstalling KOVA...");
    // Unlike installFS, nothing here is caught: a failed check or deletion raises to the caller
    // and leaves later items in place.
    requireFullPath(installDir, INSTALL_DIR_NAME);
    requireFullPath(docsDir, DOCS_DIR_NAME);
    const fs::path gameLibraryDir = installDir / BIN_DIR;
    // The library path is installDir/BIN_DIR/"d3d11.dll", the one name in BIN_INSTALL_FILES.
    const fs::path library = gameLibraryDir / BIN_INSTALL_FILES[0];
    // A ReShade or GShade library in KOVA's place is not KOVA's to delete.
    if (const char* wrapper = isReShadeLikeInstalledFS(gameLibraryDir))
        logger.warn(toString("Leaving ", quoted(library), " in place: it is ", wrapper, "'s library, not KOVA's."));
    else
        remove(library, options, logger);
    remove(modsFolder(docsDir) / MOD_INSTALL_FILES[0], options, logger);
    // Deleting the whole data folder also takes Settings.ini and the Settings.ini.backup that
    // backup() left beside it. remove() raises for a missing item, so uninstalling what is not
    // there fails.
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
