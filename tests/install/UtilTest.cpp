/*
 * Checks the library's small shared helpers. toString() streams any arguments one after another
 * into one text. The variadic InstallLogger forms join their arguments into one virtual call. The
 * two exception types are checked, and so is how a std::filesystem::path is written to a stream.
 * Each test stands alone; the only shared state touched is std::cout's buffer, which the logger
 * test swaps and then puts back.
 */
#include "KOVAInstall/InstallLogger.h"
#include "KOVAInstall/PathIO.h"
#include "KOVAInstall/Util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

// The native separator as one char ('/' on POSIX, '\\' on Windows), so expected paths match on
// both.
const char SEP = static_cast<char>(std::filesystem::path::preferred_separator);

TEST(ToString, JoinsArgumentsWithoutSeparators)
{
    // Arguments are streamed with default formatting: 1.5f prints as 1.5, true as 1, and
    // 0.123456789 is cut to six significant digits, 0.123457.
    EXPECT_EQ(toString("a", std::string("b c"), "d"), "ab cd");
    EXPECT_EQ(toString("x", 1.5f, true), "x1.51");
    EXPECT_EQ(toString(0.123456789), "0.123457");
    EXPECT_EQ(toString(9.80665f), "9.80665");
    EXPECT_EQ(toString(1e-05f), "1e-05");
    EXPECT_EQ(toString(-0.5, ' ', 42u, false), "-0.5 420");
    EXPECT_EQ(toString(), "");
}

TEST(ToString, NullCStringStopsOutputWithoutThrowing)
{
    // Streaming a null const char* must not throw. The expected result shows that output stops
    // there, so "after" never appears.
    const char* none = nullptr;
    std::string result;
    EXPECT_NO_THROW(result = toString("before", none, "after"));
    EXPECT_EQ(result, "before");
}

// Records which virtual operation ran with which message.
class RecordingLogger : public InstallLogger
{
public:
    using InstallLogger::debug;
    using InstallLogger::error;
    using InstallLogger::info;
    std::vector<std::pair<std::string, std::string>> calls;
    // Overriding these four hides the base's other overloads of the same names. The using lines
    // above keep the variadic forms callable, as the next test needs.
    void info(const std::string& m) override { calls.emplace_back("info", m); }
    void warn(const std::string& m) override { calls.emplace_back("warn", m); }
    void error(const std::string& m) override { calls.emplace_back("error", m); }
    void debug(const std::string& m) override { calls.emplace_back("debug", m); }
};

TEST(InstallLogger, TemplatesJoinIntoOneVirtualCall)
{
    RecordingLogger logger;
    const char* cString = "C string";
    // Two arguments reach the virtual error() once, already joined.
    logger.error("Failed: ", cString);
    logger.info("Path: ", std::string("x"));
    logger.debug("Simulate only");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"error", "Failed: C string"}, {"info", "Path: x"}, {"debug", "Simulate only"}};
    EXPECT_EQ(logger.calls, expected);
}

TEST(InstallLogger, BaseOperationsWriteOneLineEachToStandardOutput)
{
    // The base class itself prints each operation to std::cout.
    InstallLogger logger;
    std::ostringstream captured;
    auto* previous = std::cout.rdbuf(captured.rdbuf());
    logger.info(std::string("i"));
    logger.warn("w");
    logger.error(std::string("e"));
    logger.debug(std::string("d"));
    std::cout.rdbuf(previous);
    // One line per call, in call order, with no level prefix.
    EXPECT_EQ(captured.str(), "i\nw\ne\nd\n");
}

TEST(Exceptions, AreDistinctRuntimeErrors)
{
    try {
        // A ZIPError must not match an InstallError handler, only the std::exception one.
        throw ZIPError("zip broken");
    } catch (const InstallError&) {
        FAIL() << "InstallError caught a ZIPError";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "zip broken");
    }
    try {
        throw InstallError(std::string("install broken"));
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "install broken");
    }
}

TEST(PathOutput, UsesPreferredSeparatorsWithoutQuotes)
{
    std::ostringstream out;
    out << std::filesystem::path("a/b c/d.txt");
    const std::string expected = std::string("a") + SEP + "b c" + SEP + "d.txt";
    EXPECT_EQ(out.str(), expected);

    std::ostringstream native;
    native << std::filesystem::path(expected);
    EXPECT_EQ(native.str(), expected);
}

TEST(PathOutput, TextNotUtf8RaisesBeforeAnythingIsWritten)
{
#ifdef _WIN32
    const std::filesystem::path notText(L"a/\xD800"); // a lone surrogate
#else
    const std::filesystem::path notText("a/\xff");
#endif
    std::ostringstream out;
    out << "before ";
    // The throw leaves the stream as it was: nothing of the path is written before the conversion
    // fails.
    EXPECT_THROW(out << notText, std::filesystem::filesystem_error);
    EXPECT_EQ(out.str(), "before ");
}

}
