// The prefix tests change machine-wide folders: they run only in the build folder's
// Wine prefix, and refuse to start anywhere else.

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    std::string reason;
    // Listing the tests changes nothing.
    if (!GTEST_FLAG_GET(list_tests) && !kova::test::inDisposablePrefix(reason)) {
        std::fprintf(stderr, "%s\n", kova::test::disposablePrefixRefusal(reason).c_str());
        return 1;
    }
    return RUN_ALL_TESTS();
}
