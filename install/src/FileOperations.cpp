#include "KOVAInstall/FileOperations.h"

#include "KOVAInstall/InstallLogger.h"
#include "Platform.h"
#include "Quoted.h"

#include <string>
#include <system_error>

namespace fs = std::filesystem;
using kova::platform::withoutTrailingSeparators;

namespace {

bool simulating(unsigned int options)
{
    return (options & OPTION_SIMULATE) != 0;
}

// Whether there is an item at path, a link pointing nowhere included.
bool present(const fs::path& path)
{
    return kova::platform::isLink(path) || fs::exists(path);
}

// Moves one file or link. Where the system cannot rename across file systems, the
// file is copied and the source removed; a link is copied as a link.
void moveFile(const fs::path& source, const fs::path& target)
{
    try {
        fs::rename(source, target);
    } catch (const fs::filesystem_error& error) {
        if (error.code() != std::errc::cross_device_link)
            throw;
        if (kova::platform::isLink(source)) {
            fs::copy_symlink(source, target);
            kova::platform::removeLink(source);
        } else {
            fs::copy_file(source, target, fs::copy_options::overwrite_existing);
            fs::remove(source);
        }
    }
}

}

void backup(const fs::path& path, unsigned int options, InstallLogger& logger)
{
    const fs::path file = withoutTrailingSeparators(path);
    const fs::path backupPath =
        kova::platform::pathFromUtf8(kova::platform::utf8FromPath(file) + ".backup");
    logger.info("Backing up file ", quoted(path), " to ", quoted(backupPath), "...");
    if (!fs::exists(file)) {
        logger.warn("Backup failed. Source file doesn't exist.");
        return;
    }
    if (fs::exists(backupPath)) {
        if (simulating(options)) {
            logger.debug("Simulate: std::filesystem::remove");
        } else {
            kova::platform::makeWritable(backupPath);
            fs::remove(backupPath);
        }
    }
    if (simulating(options)) {
        logger.debug("Simulate: std::filesystem::copy_file");
    } else {
        fs::copy_file(file, backupPath, fs::copy_options::none);
        // The copy takes a read-only file's attribute, which would block the next backup.
        kova::platform::makeWritable(backupPath);
    }
}

void rename(const fs::path& sourcePath, const fs::path& targetPath, unsigned int options,
            InstallLogger& logger)
{
    logger.info("Moving ", quoted(sourcePath), " to ", quoted(targetPath));
    const fs::path source = withoutTrailingSeparators(sourcePath);
    const fs::path target = withoutTrailingSeparators(targetPath);

    const fs::path targetFolder = target.parent_path();
    if (simulating(options))
        logger.debug("Simulate: std::filesystem::create_directories");
    else if (!targetFolder.empty() && fs::create_directories(targetFolder))
        logger.info("Created directory ", quoted(targetFolder));

    // A link inside a moved tree is moved as a link, never what it points to.
    if (!kova::platform::isLink(source) && fs::is_directory(source)) {
        logger.info("Recursively renaming directory ", quoted(sourcePath), "...");
        for (const fs::directory_entry& entry : fs::directory_iterator(source))
            rename(entry.path(), target / entry.path().filename(), options, logger);
        return;
    }

    if (!fs::exists(target)) {
        if (simulating(options))
            logger.debug("Simulate: std::filesystem::rename");
        else
            moveFile(source, target);
        return;
    }

    logger.warn(toString("Replacing file ", quoted(targetPath), "..."));
    if (simulating(options)) {
        logger.debug("Simulate: std::filesystem::remove");
        logger.debug("Simulate: std::filesystem::rename");
        return;
    }
    // The user's file goes only when there is a source to take its place.
    if (!present(source))
        throw fs::filesystem_error("cannot move file", source, target,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    kova::platform::makeWritable(target);
    fs::remove(target);
    moveFile(source, target);
}

void remove(const fs::path& path, unsigned int options, InstallLogger& logger)
{
    // A link, at the top as inside a tree, is deleted as a link: what it points to is
    // not the mod's, and is never entered.
    const fs::path item = withoutTrailingSeparators(path);
    const bool link = kova::platform::isLink(item);
    if (link || !fs::is_directory(item)) {
        logger.warn(toString("Deleting ", quoted(path)));
        if (simulating(options)) {
            logger.debug("Simulate: std::filesystem::remove");
            return;
        }
        if (link) {
            kova::platform::removeLink(item);
            return;
        }
        kova::platform::makeWritable(item);
        if (!fs::remove(item))
            throw InstallError("Unable to remove file: file doesn't exist");
        return;
    }

    logger.info("Recursively deleting directory ", quoted(path));
    for (const fs::directory_entry& entry : fs::directory_iterator(item))
        remove(item / entry.path().filename(), options, logger);
    if (simulating(options)) {
        logger.debug("Simulate: std::filesystem::remove");
        return;
    }
    if (!fs::remove(item))
        throw InstallError("Unable to remove directory: directory doesn't exist");
}
