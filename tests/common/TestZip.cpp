#include "TestZip.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <random>
#include <stdexcept>

namespace kova::test {
namespace {

using WriteHandle = std::unique_ptr<struct archive, decltype(&archive_write_free)>;
using EntryHandle = std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)>;

void check(struct archive* archive, int status, const char* what)
{
    if (status < ARCHIVE_WARN) {
        const char* text = archive_error_string(archive);
        throw std::runtime_error(std::string(what) + ": " + (text ? text : "unknown error"));
    }
}

}

void writeZip(const std::filesystem::path& zipPath, const std::vector<ZipEntry>& entries)
{
    WriteHandle writer(archive_write_new(), archive_write_free);
    check(writer.get(), archive_write_set_format_zip(writer.get()), "ZIP format");
    check(writer.get(), archive_write_open_filename(writer.get(), zipPath.c_str()), "open");

    for (const ZipEntry& item : entries) {
        EntryHandle entry(archive_entry_new(), archive_entry_free);
        archive_entry_copy_pathname(entry.get(), item.name.c_str());
        if (item.isDirectory) {
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            archive_entry_set_perm(entry.get(), 0755);
        } else if (!item.symlinkTarget.empty()) {
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_perm(entry.get(), 0777);
            archive_entry_copy_symlink(entry.get(), item.symlinkTarget.c_str());
        } else {
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_perm(entry.get(), 0644);
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.contents.size()));
        }
        check(writer.get(), archive_write_header(writer.get(), entry.get()), item.name.c_str());
        if (archive_entry_filetype(entry.get()) == AE_IFREG && !item.contents.empty()) {
            const la_ssize_t written =
                archive_write_data(writer.get(), item.contents.data(), item.contents.size());
            check(writer.get(), written < 0 ? static_cast<int>(written) : ARCHIVE_OK, "data");
        }
    }
    check(writer.get(), archive_write_close(writer.get()), "close");
}

std::vector<ZipEntry> releaseEntries(bool withFolders)
{
    const char* const files[] = {
        "d3d11.dll",
        "KOVA/Settings.ini",
        "KOVA Mod/scripts/Client.py",
        "KOVA Mod/scripts/CommandClient.py",
        "KOVA Mod/scripts/Log.py",
        "KOVA Mod/scripts/Message.py",
        "KOVA Mod/scripts/SimulationClient.py",
    };
    std::vector<ZipEntry> entries;
    if (withFolders) {
        for (const char* folder : {"KOVA/", "KOVA Mod/", "KOVA Mod/scripts/"})
            entries.push_back({folder, {}, true, {}});
    }
    for (const char* file : files)
        entries.push_back({file, std::string("contents of ") + file, false, {}});
    return entries;
}

void writeReleaseZip(const std::filesystem::path& zipPath, bool withFolders)
{
    writeZip(zipPath, releaseEntries(withFolders));
}

std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

}
