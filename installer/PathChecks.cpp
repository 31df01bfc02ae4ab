#include "PathChecks.h"

#include <exception>

#include <QMessageBox>

std::optional<QString> guessPath(std::string (&guess)(), QWidget* parent, const QString& failureTitle)
{
    try {
        return QString::fromStdString(guess());
    } catch (const std::exception& exception) {
        QMessageBox::warning(parent, failureTitle, QString::fromStdString(exception.what()),
                             QMessageBox::Ok);
        return std::nullopt;
    }
}

bool acceptPath(bool (&check)(const std::string&), const QString& path, QWidget* parent,
                const QString& title, const QString& text)
{
    bool valid = false;
    try {
        valid = check(path.toStdString());
    } catch (const std::exception&) {
        // A path that cannot be examined (an unreadable archive, a file-system error)
        // is treated like a path that fails its check.
    }
    return valid
        || QMessageBox::critical(parent, title, text, QMessageBox::Yes | QMessageBox::No)
               != QMessageBox::No;
}
