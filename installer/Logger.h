#pragma once

#include <fstream>
#include <string>

#include "KOVAInstall/KOVAInstall.h"

class QTextBrowser;
struct LogLevel;

// Writes every message of the install library to the log view, the debug output
// and the log file "KOVA Installer Log.txt" in the working directory. A log file
// that cannot be opened or written is reported once in the view; the messages
// still reach the view and the debug output.
class Logger : public InstallLogger
{
public:
    explicit Logger(QTextBrowser* logView);

    using InstallLogger::info;
    using InstallLogger::error;
    using InstallLogger::debug;

    void info(const std::string& message) override;
    void warn(const std::string& message) override;
    void error(const std::string& message) override;
    void debug(const std::string& message) override;

    // Appends one paragraph of HTML (UTF-8) to the log view.
    void append(const std::string& html);

private:
    void log(const LogLevel& level, const std::string& message);
    void show(const LogLevel& level, const std::string& message);
    void reportFileFailure(const std::ios_base::failure& failure);

    QTextBrowser* logView;
    std::ofstream logFile;
};
