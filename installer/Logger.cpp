/*
 * Shows each message in the HTML log view and the debug output, and writes it to a log file. The
 * four level methods all pass through log(), which shows the message first and then writes the
 * file only while the stream is still good. The file stream throws on failure. The first failure,
 * whether at open or at a write, is shown once in the view with the system's reason. The stream
 * then stays failed, so later messages skip the file.
 */
#include "Logger.h"

#include <cerrno>
#include <system_error>

#include <QDebug>
#include <QString>
#include <QTextBrowser>

struct LogLevel
{
    const char* openingTag;
    const char* closingTag;
    const char* prefix;
};

namespace {

const char* const LOG_FILE_NAME = "KOVA Installer Log.txt";

const LogLevel INFO{"<span>", "</span>", "INFO: "};
const LogLevel WARN{"<b style='color: orange;'>", "</b>", "WARN: "};
const LogLevel ERRO{"<b style='color: red;'>", "</b>", "ERRO: "};
const LogLevel DBUG{"<i style='color: purple;'>", "</i>", "DBUG: "};

// Messages carry paths, archive entry names and system error texts: show them as text.
std::string escaped(const std::string& message)
{
    return QString::fromStdString(message).toHtmlEscaped().toStdString();
}

}

Logger::Logger(QTextBrowser* logView)
    : logView(logView)
{
    // With exceptions enabled, an open or write failure reaches the catch at once, while errno
    // still holds the system's cause.
    logFile.exceptions(std::ofstream::failbit | std::ofstream::badbit);
    try {
        // Cleared so that a value left over from an earlier call is not reported as the cause of
        // this failure.
        errno = 0;
        logFile.open(LOG_FILE_NAME);
    } catch (const std::ios_base::failure& failure) {
        reportFileFailure(failure);
    }
}

void Logger::info(const std::string& message)
{
    log(INFO, message);
}

void Logger::warn(const std::string& message)
{
    log(WARN, message);
}

void Logger::error(const std::string& message)
{
    log(ERRO, message);
}

void Logger::debug(const std::string& message)
{
    log(DBUG, message);
}

void Logger::append(const std::string& html)
{
    logView->append(QString::fromStdString(html));
}

void Logger::log(const LogLevel& level, const std::string& message)
{
    show(level, message);
    // After a failure the stream stays failed and the view has said so once.
    if (!logFile.good())
        return;
    try {
        errno = 0;
        logFile << level.prefix << message << std::endl;
    } catch (const std::ios_base::failure& failure) {
        reportFileFailure(failure);
    }
}

void Logger::show(const LogLevel& level, const std::string& message)
{
    append(level.openingTag + escaped(message) + level.closingTag);
    qDebug() << level.prefix << message.c_str();
}

void Logger::reportFileFailure(const std::ios_base::failure& failure)
{
    // The stream's own text says little; the system's error number says why.
    const int systemError = errno;
    // When errno is zero, the stream's own text is the only reason left to show.
    const std::string reason =
        systemError != 0 ? std::generic_category().message(systemError) : failure.what();
    show(ERRO, std::string("The log file \"") + LOG_FILE_NAME + "\" could not be written: " + reason);
}
