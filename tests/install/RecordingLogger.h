#pragma once

#include "KOVAInstall/InstallLogger.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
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

// What a simulated file operation logs in place of doing it.
inline const LogLine SIMULATE_REMOVE{"debug", "Simulate: std::filesystem::remove"};
inline const LogLine SIMULATE_COPY{"debug", "Simulate: std::filesystem::copy_file"};
inline const LogLine SIMULATE_CREATE{"debug", "Simulate: std::filesystem::create_directories"};
inline const LogLine SIMULATE_RENAME{"debug", "Simulate: std::filesystem::rename"};

// The lines by level, then message: for logs whose order follows a folder listing.
inline Log sorted(Log lines)
{
    std::sort(lines.begin(), lines.end(), [](const LogLine& a, const LogLine& b) {
        return std::tie(a.level, a.message) < std::tie(b.level, b.message);
    });
    return lines;
}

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
inline std::string quoted(const std::string& pathText)
{
    return '"' + pathText + '"';
}

inline std::string quoted(const std::filesystem::path& path)
{
    return quoted(path.u8string());
}

}
