#pragma once

#include "KOVAInstall/InstallLogger.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace kova::test {

// One call of an InstallLogger operation.
struct LogLine
{
    std::string level;   // "info", "warn", "error" or "debug"
    std::string message;

    bool operator==(const LogLine& other) const
    {
        return level == other.level && message == other.message;
    }
};

inline std::ostream& operator<<(std::ostream& stream, const LogLine& line)
{
    return stream << line.level << ": " << line.message;
}

using Log = std::vector<LogLine>;

// Keeps every message with its level, in the order logged.
class RecordingLogger : public InstallLogger
{
public:
    using InstallLogger::debug;
    using InstallLogger::error;
    using InstallLogger::info;

    void info(const std::string& message) override { lines.push_back({"info", message}); }
    void warn(const std::string& message) override { lines.push_back({"warn", message}); }
    void error(const std::string& message) override { lines.push_back({"error", message}); }
    void debug(const std::string& message) override { lines.push_back({"debug", message}); }

    Log lines;
};

// A path in double quotes, as the library's messages show it.
inline std::string quoted(const std::filesystem::path& path)
{
    return '"' + path.string() + '"';
}

}
