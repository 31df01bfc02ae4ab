#include "Platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

namespace {

// Which Windows reparse points count as links: the ones that stand for another item.
// The rest are the files and folders they seem, which are deleted and moved as such.
TEST(Platform, LinkReparseTags)
{
    struct Case
    {
        const char* name;
        std::uint32_t tag;
        bool link;
    };
    const Case cases[] = {
        {"symbolic link", 0xA000000C, true},
        {"junction", 0xA0000003, true},
        {"WSL symbolic link (name surrogate)", 0xA000001D, true},
        {"container link (name surrogate)", 0xA0000027, true},
        {"no tag given (Wine's host links)", 0x00000000, true},
        {"OneDrive placeholder", 0x9000001A, false},
        {"OneDrive placeholder, first subtype", 0x9000101A, false},
        {"OneDrive placeholder, last subtype", 0x9000F01A, false},
        {"deduplicated file", 0x80000013, false},
        {"compressed system file (WOF)", 0x80000017, false},
        {"app execution alias", 0x8000001B, false},
        {"projected file system", 0x9000001C, false},
        {"Azure File Sync", 0x8000001E, false},
        {"WSL socket", 0x80000023, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kova::platform::isLinkTag(c.tag), c.link) << c.name;
}

// A path that ends in separators names the item without them; a root stays a root.
TEST(Platform, PathWithoutTrailingSeparators)
{
    struct Case
    {
        const char* path;
        const char* item;
    };
    const Case cases[] = {
        {"lnk/", "lnk"},       {"dir/lnk//", "dir/lnk"}, {"/dir/lnk/", "/dir/lnk"},
        {"dir/lnk", "dir/lnk"}, {"/", "/"},               {"", ""},
#ifdef _WIN32
        {"C:/", "C:/"},        {"C:/dir//", "C:/dir"},   {"C:", "C:"},
        {"C:dir/", "C:dir"},   {"/dir/", "/dir"},
        // Every root form keeps the separator after it.
        {"//?/C:/", "//?/C:/"}, {"//?/C:/dir//", "//?/C:/dir"},
        {"//server/share/", "//server/share/"}, {"//server/share/dir/", "//server/share/dir"},
        {"//?/UNC/server/share/", "//?/UNC/server/share/"}, {"//?/unc/server/share/dir/", "//?/unc/server/share/dir"},
        {"//./C:/", "//./C:/"}, {"//?/Volume{0b1c}/", "//?/Volume{0b1c}/"},
#endif
    };
    for (const Case& c : cases) {
        const std::filesystem::path path = std::filesystem::path(c.path).make_preferred();
        EXPECT_EQ(kova::platform::withoutTrailingSeparators(path).native(),
                  std::filesystem::path(c.item).make_preferred().native())
            << c.path;
    }
    // Windows takes a slash for a separator too.
#ifdef _WIN32
    EXPECT_EQ(kova::platform::withoutTrailingSeparators(L"C:\\dir\\lnk/\\").native(), L"C:\\dir\\lnk");
#endif
}

}
