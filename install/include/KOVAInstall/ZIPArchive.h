#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Export.h"

struct archive;
struct archive_entry;
class InstallLogger;

// One entry of an open ZIPArchive. Valid until the next nextEntry() call on its
// archive; its data can be read once, in order.
class KOVA_API ZIPArchiveEntry
{
public:
    ZIPArchiveEntry(struct archive* archive, struct archive_entry* entry, InstallLogger* logger);

    // The entry's name with the preferred separator. Raises InstallError for an
    // entry without a name, std::filesystem::filesystem_error for one that is not UTF-8.
    std::filesystem::path getPath() const;

    // The next block of the entry's data; empty at the end. Raises ZIPError.
    std::string_view readBlock();

    // Creates the entry's folder, or writes its data as a regular file, below root.
    // Refuses with InstallError an entry that would leave root.
    void extract(const std::filesystem::path& root);

private:
    InstallLogger* logger;
    struct archive* archive;
    struct archive_entry* entry;
    std::int64_t offset = 0;
};

// A ZIP file read with libarchive, entry after entry. A null logger logs nothing.
class KOVA_API ZIPArchive
{
public:
    explicit ZIPArchive(InstallLogger* logger);
    ZIPArchive(const std::filesystem::path& zipPath, InstallLogger* logger);
    ~ZIPArchive();

    ZIPArchive(const ZIPArchive&) = delete;
    ZIPArchive& operator=(const ZIPArchive&) = delete;

    // Raises ZIPError when the file cannot be opened as a ZIP archive.
    void open(const std::filesystem::path& zipPath);

    // The next entry, or nothing at the end of the archive or at a damaged header.
    std::optional<ZIPArchiveEntry> nextEntry();

    // Creates root and extracts every entry below it.
    void extractAll(const std::filesystem::path& root);

private:
    InstallLogger* logger;
    struct archive* archive;
};

// The path's UTF-8 text with every '/' turned into the preferred separator.
KOVA_API std::string fixPath(const std::filesystem::path& path);
