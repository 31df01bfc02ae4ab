/*
 * Writes ZIP fixtures through libarchive, and reads back the stored names and UTF-8 flags of
 * written files by walking the raw ZIP headers. writeZip streams each ZipEntry as a folder, a link
 * or a regular file. On POSIX the per-entry locale set by NameFlag decides whether libarchive
 * flags a name as UTF-8; on Windows the closed file is patched afterwards by patchNames. headersOf
 * finds each entry's central and local header from the end-of-central-directory record, and both
 * patchNames and storedNames depend on it.
 */
#include "TestZip.h"
#include "TestFiles.h"

#include <archive.h>
#include <archive_entry.h>

#ifndef _WIN32
#include <locale.h>
#endif

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>

namespace kova::test {
namespace {

using WriteHandle = std::unique_ptr<struct archive, decltype(&archive_write_free)>;
using EntryHandle = std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)>;

void check(struct archive* archive, int status, const char* what)
{
    // Statuses below ARCHIVE_WARN, which means failed or fatal, throw with libarchive's message; a
    // warning passes.
    if (status < ARCHIVE_WARN) {
        const char* text = archive_error_string(archive);
        throw std::runtime_error(std::string(what) + ": " + (text ? text : "unknown error"));
    }
}

#ifndef _WIN32
// libarchive flags a name as UTF-8 when the thread's locale is a UTF-8 one.
class NameFlag
{
public:
    explicit NameFlag(bool utf8)
    {
        // Created once per process. uselocale changes only the calling thread's locale, so other
        // threads are not affected.
        static const locale_t UTF8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t());
        // Unflagged names are written under the global locale. The destructor restores whatever
        // locale the thread had, so each switch lasts for one entry.
        previous = uselocale(utf8 ? UTF8 : LC_GLOBAL_LOCALE);
    }
    ~NameFlag() { uselocale(previous); }

private:
    locale_t previous;
};
#endif

std::size_t readLittleEndian(const std::string& bytes, std::size_t at, int size)
{
    // The bounds check comes before any read, so a truncated file throws instead of reading past
    // its end.
    if (at + size > bytes.size())
        throw std::runtime_error("ZIP headers end early");
    std::size_t value = 0;
    // Builds the value from the highest byte down: bytes 0x34 0x12 with size 2 give 0x1234.
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Where one entry's headers lie in a ZIP file's bytes.
struct Headers
{
    std::size_t central;  // central directory header
    std::size_t local;    // local file header
};

// The headers of every entry, in the order of the central directory.
std::vector<Headers> headersOf(const std::string& zip, const std::filesystem::path& zipPath)
{
    // rfind takes the last end-of-central-directory signature. From it, offset 10 holds the entry
    // count and offset 16 the start of the central directory.
    const std::size_t end = zip.rfind("PK\5\6");
    if (end == std::string::npos)
        throw std::runtime_error("no end of central directory in " + zipPath.u8string());
    std::vector<Headers> headers;
    std::size_t central = readLittleEndian(zip, end + 16, 4);
    for (std::size_t count = readLittleEndian(zip, end + 10, 2); count > 0; --count) {
        // Each central header must start with its signature and must point, through offset 42, to
        // a local header that starts with its own signature.
        if (readLittleEndian(zip, central, 4) != 0x02014b50)
            throw std::runtime_error("central directory ends early in " + zipPath.u8string());
        const std::size_t local = readLittleEndian(zip, central + 42, 4);
        if (readLittleEndian(zip, local, 4) != 0x04034b50)
            throw std::runtime_error("no local header where the central one points in " + zipPath.u8string());
        headers.push_back({central, local});
        // The next central header follows the 46 fixed bytes plus the name, extra-field and
        // comment lengths stored at 28, 30 and 32. A 9-byte name with no extra field and no
        // comment moves 55 bytes on.
        central += 46 + readLittleEndian(zip, central + 28, 2) + readLittleEndian(zip, central + 30, 2)
                   + readLittleEndian(zip, central + 32, 2);
    }
    return headers;
}

// 1 << 11 is 0x0800; in little-endian order its high byte 0x08 is the second byte of the flags, at
// central offset 9 and local offset 7.
constexpr char UTF8_NAME = 0x08;  // bit 11 of the flags, in their second byte

#ifdef _WIN32
bool isAscii(const std::string& text)
{
    // Any byte of 0x80 or above makes the text non-ASCII. An empty name counts as ASCII, so it is
    // never flagged.
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// libarchive for Windows writes every backslash of a name as '/', and flags names as
// UTF-8 only for a whole archive (its hdrcharset option); without it, in the "C" locale,
// it writes a name's bytes as they are and unflagged. So the names' backslashes and the
// flag of the names that libarchive would flag on Linux are set here afterwards, in the
// entry's local and central header.
void patchNames(const std::filesystem::path& zipPath, const std::vector<ZipEntry>& entries)
{
    // This works on the closed file; writeZip resets the writer first, so every byte is on disk
    // before it is read here.
    std::string zip = readFile(zipPath);
    const std::vector<Headers> headers = headersOf(zip, zipPath);
    // Headers are matched to entries by position, which holds because writeZip writes the entries
    // in their given order.
    if (headers.size() != entries.size())
        throw std::runtime_error("not one header per entry in " + zipPath.u8string());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ZipEntry& item = entries[i];
        const std::size_t centralName = headers[i].central + 46;
        const std::size_t localName = headers[i].local + 30;
        std::string written = item.name;
        std::replace(written.begin(), written.end(), '\\', '/');
        // Before anything is patched, the stored name must equal the given one with backslashes
        // turned into '/', in both length and bytes; any other result throws instead of changing
        // the wrong bytes.
        if (readLittleEndian(zip, headers[i].central + 28, 2) != written.size()
            || zip.compare(centralName, written.size(), written) != 0)
            throw std::runtime_error("name not written as given: " + item.name);
        // A backslash and a '/' are each one byte, so putting the backslashes back at the same
        // offsets in the central name (after 46 bytes) and the local name (after 30 bytes) keeps
        // every length and offset unchanged.
        for (std::size_t at = 0; at < item.name.size(); ++at) {
            if (item.name[at] == '\\')
                zip[centralName + at] = zip[localName + at] = '\\';
        }
        // Same rule as on POSIX: a name is flagged only when its entry asks for it and the name
        // holds a non-ASCII byte.
        if (item.utf8Flag && !isAscii(item.name)) {
            zip[headers[i].central + 9] |= UTF8_NAME;
            zip[headers[i].local + 7] |= UTF8_NAME;
        }
    }
    writeFile(zipPath, zip);
}
#endif

}

std::vector<StoredName> storedNames(const std::filesystem::path& zipPath)
{
    const std::string zip = readFile(zipPath);
    std::vector<StoredName> names;
    for (const Headers& at : headersOf(zip, zipPath)) {
        // The name comes from the central directory; the local copy and the local flag must agree
        // with it, or the call throws.
        const std::string name = zip.substr(at.central + 46, readLittleEndian(zip, at.central + 28, 2));
        const bool centralFlag = (zip[at.central + 9] & UTF8_NAME) != 0;
        const bool localFlag = (zip[at.local + 7] & UTF8_NAME) != 0;
        if (centralFlag != localFlag || zip.compare(at.local + 30, name.size(), name) != 0)
            throw std::runtime_error("local and central header differ in " + zipPath.u8string());
        names.push_back({name, centralFlag});
    }
    return names;
}

void writeZip(const std::filesystem::path& zipPath, const std::vector<ZipEntry>& entries)
{
    WriteHandle writer(archive_write_new(), archive_write_free);
    check(writer.get(), archive_write_set_format_zip(writer.get()), "ZIP format");
#ifdef _WIN32
    // A narrow name would be read in the ANSI code page; the wide one keeps every character.
    check(writer.get(), archive_write_open_filename_w(writer.get(), zipPath.c_str()), "open");
#else
    check(writer.get(), archive_write_open_filename(writer.get(), zipPath.c_str()), "open");
#endif

    for (const ZipEntry& item : entries) {
        EntryHandle entry(archive_entry_new(), archive_entry_free);
#ifndef _WIN32
        // The flag object lives through copy_pathname and write_header and is destroyed at the end
        // of the iteration, which restores the thread's locale.
        const NameFlag flag(item.utf8Flag);
#endif
        archive_entry_copy_pathname(entry.get(), item.name.c_str());
        // A folder takes precedence over a link target, and a link over contents. Only entries
        // with neither are regular files, and only those get a size and data.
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
        // An empty regular file gets a header but no data call.
        if (archive_entry_filetype(entry.get()) == AE_IFREG && !item.contents.empty()) {
            const la_ssize_t written =
                archive_write_data(writer.get(), item.contents.data(), item.contents.size());
            // archive_write_data returns a negative status on failure, which is passed on to
            // check; a byte count of zero or more counts as success.
            check(writer.get(), written < 0 ? static_cast<int>(written) : ARCHIVE_OK, "data");
        }
    }
    // The file is complete only once close has succeeded.
    check(writer.get(), archive_write_close(writer.get()), "close");
#ifdef _WIN32
    writer.reset();
    patchNames(zipPath, entries);
#endif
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
        // Folder entries come first and each ends in '/'. That gives ten entries with folders and
        // seven without.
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
    // Each mt19937 output is cut to its lowest byte, so the same seed and size always give the
    // same bytes.
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

}
