#include "KOVAInstall/ZIPArchive.h"

#include "KOVAInstall/InstallLogger.h"
#include "KOVAInstall/Util.h"
#include "Platform.h"
#include "Quoted.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>
#include <cstring>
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

// An entry's name or its target as the log shows it: with the platform's separators,
// and never a line break of its own.
std::string shown(const fs::path& path)
{
    return kova::shownText(fixPath(path));
}

bool leavesRoot(const fs::path& relative)
{
    return relative.has_root_name() || relative.has_root_directory()
           || std::find(relative.begin(), relative.end(), fs::path("..")) != relative.end();
}

// Whether root / relative would be reached through a link below root.
bool passesLink(const fs::path& root, const fs::path& relative)
{
    fs::path current = root;
    for (const fs::path& element : relative) {
        if (element.empty())
            continue;
        current /= element;
        if (kova::platform::isLink(current))
            return true;
        std::error_code error;
        if (!fs::exists(current, error))
            return false;
    }
    return false;
}

bool isDeviceName(std::string base)
{
    // The part before the first dot names the device, whatever follows ("aux.txt"),
    // and trailing blanks do not count.
    base = base.substr(0, base.find('.'));
    base.erase(base.find_last_not_of(' ') + 1);
    for (char& c : base)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char* const DEVICES[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : DEVICES) {
        if (base == device)
            return true;
    }
    if (base.size() < 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0))
        return false;
    const std::string number = base.substr(3);
    // COM1 to COM9 and LPT1 to LPT9, also with a superscript digit in UTF-8.
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9"
           || number == "\xC2\xB2" || number == "\xC2\xB3";
}

// Why Windows cannot create the element as a plain file or folder, or null when it can.
const char* unwritableOnWindows(const std::string& element)
{
    if (element == ".")
        return nullptr;
    for (const char c : element) {
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"|?*\\", c))
            return "its name holds a character that Windows does not allow in file names";
    }
    if (!element.empty() && (element.back() == '.' || element.back() == ' '))
        return "its name ends in a dot or a blank, which Windows drops";
    if (isDeviceName(element))
        return "its name is that of a Windows device";
    return nullptr;
}

}

ZIPArchiveEntry::ZIPArchiveEntry(struct archive* archive, struct archive_entry* entry,
                                 InstallLogger* logger)
    : logger(logger), archive(archive), entry(entry)
{
}

fs::path ZIPArchiveEntry::getPath() const
{
#ifdef _WIN32
    // Windows' libarchive holds names in UTF-16, and gives a UTF-8 form of only some.
    const wchar_t* wide = archive_entry_pathname_w(entry);
    if (!wide)
        throw fs::filesystem_error("ZIP archive entry without a UTF-8 path name",
                                   std::make_error_code(std::errc::illegal_byte_sequence));
    return kova::platform::pathFromUtf8(fixPath(fs::path(wide)));
#else
    const char* name = nullptr;
    {
        const kova::platform::Utf8Names utf8Names;
        name = archive_entry_pathname_utf8(entry);
    }
    // libarchive has no UTF-8 form of a name whose character set it does not know:
    // the raw name is taken then, and must be UTF-8 itself.
    if (!name)
        name = archive_entry_pathname(entry);
    // A name flagged as UTF-8 that is not UTF-8 is not kept at all.
    if (!name)
        throw fs::filesystem_error("ZIP archive entry without a UTF-8 path name",
                                   std::make_error_code(std::errc::illegal_byte_sequence));
    return kova::platform::pathFromUtf8(fixPath(kova::platform::pathFromUtf8(name)));
#endif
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
        throw InstallError(toString("Refusing ZIP archive entry \"", shown(relative),
                                    "\": it leads outside the target directory"));
    if (passesLink(root, relative))
        throw InstallError(toString("Refusing ZIP archive entry \"", shown(relative),
                                    "\": it leads through a symbolic link"));
    // Such names would write to a device or to another name than the entry's on Windows.
    for (const fs::path& element : relative) {
        if (const char* reason = unwritableOnWindows(kova::platform::utf8FromPath(element)))
            throw InstallError(toString("Refusing ZIP archive entry \"", shown(relative), "\": ", reason));
    }

    const fs::path target = root / relative;
    if (archive_entry_filetype(entry) == AE_IFDIR) {
        if (fs::create_directories(target) && logger)
            logger->info("Created directory \"", shown(target), "\"");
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
        logger->info("Entry \"", shown(relative), "\" written to \"", shown(target), "\"");
}

ZIPArchive::ZIPArchive(InstallLogger* logger)
    : logger(logger), archive(archive_read_new())
{
    archive_read_support_format_zip(archive);
    // Names without the UTF-8 flag are UTF-8 too, not the system's code page.
    const kova::platform::Utf8Names utf8Names;
    archive_read_set_format_option(archive, "zip", "hdrcharset", "UTF-8");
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
    // libarchive would read standard input for an empty name.
    if (zipPath.empty())
        throw ZIPError("Error opening archive: no file name given");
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

namespace {

// The next header, with its name read as UTF-8.
int readHeader(struct archive* archive, struct archive_entry** entry)
{
    const kova::platform::Utf8Names utf8Names;
    return archive_read_next_header(archive, entry);
}

// A header read with a warning (such as a name libarchive could not convert) is an entry too.
bool isEntry(int status)
{
    return status == ARCHIVE_OK || status == ARCHIVE_WARN;
}

}

std::optional<ZIPArchiveEntry> ZIPArchive::nextEntry()
{
    struct archive_entry* entry = nullptr;
    // The end of the archive and a damaged header both end the iteration quietly.
    if (!isEntry(readHeader(archive, &entry)))
        return std::nullopt;
    return ZIPArchiveEntry(archive, entry, logger);
}

void ZIPArchive::extractAll(const fs::path& root)
{
    fs::create_directories(root);
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int status = readHeader(archive, &entry);
        if (status == ARCHIVE_EOF)
            return;
        // Anything but the archive's end leaves entries unextracted: no success then.
        if (!isEntry(status))
            throw ZIPError(archiveError("Error reading entry header from ZIP file: ", archive));
        ZIPArchiveEntry(archive, entry, logger).extract(root);
    }
}

std::string fixPath(const fs::path& path)
{
    std::string text = kova::platform::utf8FromPath(path);
    std::replace(text.begin(), text.end(), '/', static_cast<char>(fs::path::preferred_separator));
    return text;
}
