#include "KOVAInstall/ZIPArchive.h"

#include "KOVAInstall/InstallLogger.h"
#include "KOVAInstall/Util.h"
#include "Platform.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <fstream>
#include <system_error>
#include <type_traits>

namespace fs = std::filesystem;

static_assert(std::is_same_v<std::int64_t, la_int64_t>, "offset must be libarchive's type");

namespace {

constexpr std::size_t READ_BLOCK_SIZE = 10240;

// The message prefix followed by libarchive's last error text, when it has one.
std::string archiveError(const char* prefix, struct archive* archive)
{
    const char* text = archive_error_string(archive);
    return toString(prefix, text ? text : "");
}

bool leavesRoot(const fs::path& relative)
{
    return relative.has_root_name() || relative.has_root_directory()
           || std::find(relative.begin(), relative.end(), fs::path("..")) != relative.end();
}

// Whether root / relative would be reached through a symbolic link below root.
bool passesLink(const fs::path& root, const fs::path& relative)
{
    fs::path current = root;
    for (const fs::path& element : relative) {
        if (element.empty())
            continue;
        current /= element;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(current, error);
        if (fs::is_symlink(status))
            return true;
        if (!fs::exists(status))
            return false;
    }
    return false;
}

}

ZIPArchiveEntry::ZIPArchiveEntry(struct archive* archive, struct archive_entry* entry,
                                 InstallLogger* logger)
    : logger(logger), archive(archive), entry(entry)
{
}

fs::path ZIPArchiveEntry::getPath() const
{
    const char* name = archive_entry_pathname(entry);
    if (!name)
        throw InstallError("ZIP archive entry without a path name");
    return kova::platform::pathFromUtf8(fixPath(kova::platform::pathFromUtf8(name)));
}

std::string_view ZIPArchiveEntry::readBlock()
{
    for (;;) {
        const void* data = nullptr;
        std::size_t size = 0;
        const int status = archive_read_data_block(archive, &data, &size, &offset);
        if (status == ARCHIVE_EOF)
            return {};
        if (status != ARCHIVE_OK)
            throw ZIPError(archiveError("Error reading data block from ZIP file: ", archive));
        // An empty block is not the end of the data; only ARCHIVE_EOF is.
        if (size != 0)
            return {static_cast<const char*>(data), size};
    }
}

void ZIPArchiveEntry::extract(const fs::path& root)
{
    const fs::path relative = getPath();
    if (leavesRoot(relative))
        throw InstallError(toString("Refusing ZIP archive entry \"", fixPath(relative),
                                    "\": it leads outside the target directory"));
    if (passesLink(root, relative))
        throw InstallError(toString("Refusing ZIP archive entry \"", fixPath(relative),
                                    "\": it leads through a symbolic link"));

    const fs::path target = root / relative;
    if (archive_entry_filetype(entry) == AE_IFDIR) {
        if (fs::create_directories(target) && logger)
            logger->info("Created directory \"", fixPath(target), "\"");
        return;
    }

    // Every other entry, links included, becomes a regular file holding the entry's data.
    try {
        std::ofstream file;
        file.exceptions(std::ios::failbit | std::ios::badbit);
        file.open(target, std::ios::out | std::ios::binary);
        for (std::string_view block = readBlock(); !block.empty(); block = readBlock())
            file.write(block.data(), static_cast<std::streamsize>(block.size()));
        // Closing flushes the last bytes; a failure there must not pass for success.
        file.close();
    } catch (const std::ios_base::failure& failure) {
        throw InstallError(toString("Error extracting ZIP archive (failure): ", failure.what()));
    }
    if (logger)
        logger->info("Entry \"", fixPath(relative), "\" written to \"", fixPath(target), "\"");
}

ZIPArchive::ZIPArchive(InstallLogger* logger)
    : logger(logger), archive(archive_read_new())
{
    archive_read_support_format_zip(archive);
}

ZIPArchive::ZIPArchive(const fs::path& zipPath, InstallLogger* logger)
    : ZIPArchive(logger)
{
    open(zipPath);
}

ZIPArchive::~ZIPArchive()
{
    archive_read_close(archive);
    archive_read_free(archive);
}

void ZIPArchive::open(const fs::path& zipPath)
{
#ifdef _WIN32
    // libarchive would read a narrow name in the ANSI code page; the wide one keeps every character.
    const int status = archive_read_open_filename_w(archive, zipPath.c_str(), READ_BLOCK_SIZE);
#else
    const std::string name = kova::platform::utf8FromPath(zipPath);
    const int status = archive_read_open_filename(archive, name.c_str(), READ_BLOCK_SIZE);
#endif
    if (status != ARCHIVE_OK)
        throw ZIPError(archiveError("Error opening archive: ", archive));
}

std::optional<ZIPArchiveEntry> ZIPArchive::nextEntry()
{
    struct archive_entry* entry = nullptr;
    // Any status but ARCHIVE_OK ends the iteration, a damaged header as quietly as the end.
    if (archive_read_next_header(archive, &entry) != ARCHIVE_OK)
        return std::nullopt;
    return ZIPArchiveEntry(archive, entry, logger);
}

void ZIPArchive::extractAll(const fs::path& root)
{
    fs::create_directories(root);
    while (std::optional<ZIPArchiveEntry> entry = nextEntry())
        entry->extract(root);
}

std::string fixPath(const fs::path& path)
{
    std::string text = kova::platform::utf8FromPath(path);
    std::replace(text.begin(), text.end(), '/', static_cast<char>(fs::path::preferred_separator));
    return text;
}
