#include "KOVAInstall/ZIPArchive.h"

#include "TestZip.h"
#include "WindowsTestSupport.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kova::test;

namespace {

// The names as libarchive reads them: a name flagged as UTF-8 as UTF-8, an unflagged
// one byte by byte, or as UTF-8 too when asked to (hdrcharset).
std::vector<std::wstring> wideNames(const fs::path& zip, bool unflaggedAsUtf8)
{
    std::unique_ptr<struct archive, decltype(&archive_read_free)> reader(archive_read_new(),
                                                                          archive_read_free);
    archive_read_support_format_zip(reader.get());
    if (unflaggedAsUtf8)
        archive_read_set_format_option(reader.get(), "zip", "hdrcharset", "UTF-8");
    if (archive_read_open_filename_w(reader.get(), zip.c_str(), 10240) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(reader.get()));
    std::vector<std::wstring> names;
    struct archive_entry* entry = nullptr;
    while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
        const wchar_t* name = archive_entry_pathname_w(entry);
        names.push_back(name ? name : L"");
    }
    return names;
}

// A release ZIP written below a folder whose name is outside ASCII, listed and
// extracted by the library.
TEST(ReleaseZip, WrittenBelowNonAsciiFolderAndExtracted)
{
    TempFolder temp;
    const fs::path zip = temp.path() / L"R\u00E9lease \u2713" / "release.zip";
    fs::create_directories(zip.parent_path());
    writeReleaseZip(zip);

    const std::vector<ZipEntry> entries = releaseEntries();
    std::vector<std::string> listed;
    ZIPArchive archive(zip, nullptr);
    while (std::optional<ZIPArchiveEntry> entry = archive.nextEntry())
        listed.push_back(entry->getPath().u8string());
    ASSERT_EQ(listed.size(), entries.size());
    std::map<std::string, std::string> expected;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string name = entries[i].name;
        std::replace(name.begin(), name.end(), '/', '\\');
        EXPECT_EQ(listed[i], name);
        expected[entries[i].name] = entries[i].contents;
    }

    const fs::path root = temp.path() / L"\u00C4usgepackt";
    ZIPArchive(zip, nullptr).extractAll(root);
    EXPECT_EQ(readTree(root), expected);
}

// Names outside ASCII keep their UTF-8 bytes, flagged as UTF-8 or not as asked.
TEST(ReleaseZip, NonAsciiNamesKeepTheirUtf8Bytes)
{
    TempFolder temp;
    const fs::path zip = temp.path() / L"\u00DCbung" / "names.zip";
    const std::vector<ZipEntry> entries = {
        {"KOVA Mod/", "", true},
        {"KOVA Mod/Caf\xC3\xA9.py", "flagged"},
        {"KOVA Mod/\xC3\x9C" "bung \xE2\x9C\x93.py", "unflagged", false, {}, false},
        {"KOVA Mod/\xCE\xB1\xCE\xB2/", "", true, {}, false},
        {"KOVA Mod/\xCE\xB1\xCE\xB2/\xE2\x9C\x93.py", "flagged"},
    };
    fs::create_directories(zip.parent_path());
    writeZip(zip, entries);

    const std::vector<std::wstring> asUtf8 = wideNames(zip, true);
    const std::vector<std::wstring> plain = wideNames(zip, false);
    ASSERT_EQ(asUtf8.size(), entries.size());
    ASSERT_EQ(plain.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        const std::wstring name = fs::u8path(entries[i].name).wstring();
        EXPECT_EQ(asUtf8[i], name);
        // Only the flag tells a plain reader that the bytes are UTF-8.
        EXPECT_EQ(plain[i] == name, entries[i].utf8Flag);
    }
}

}
