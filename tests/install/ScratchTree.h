#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// A fresh folder per test with HOME, TMPDIR and WINEPREFIX pointing into it, set
// before the library's directory caches are first filled.
class ScratchTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kova-read-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base = pattern;
        home = base / "home";
        tmp = base / "tmp";
        wine = base / "wine";
        for (const auto& folder : {home, tmp, wine})
            std::filesystem::create_directories(folder);
        setenv("HOME", home.c_str(), 1);
        setenv("TMPDIR", tmp.c_str(), 1);
        setenv("WINEPREFIX", wine.c_str(), 1);
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }

    std::filesystem::path base, home, tmp, wine;
};
