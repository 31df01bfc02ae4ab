#pragma once

#include <filesystem>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "TestTree.h"

class QLineEdit;
class QTextBrowser;

// The look of the log view's paragraphs, as paragraphStyles() gives them.
inline const QString INFO_STYLE = "";
inline const QString WARN_STYLE = "#ffa500 bold";
inline const QString ERROR_STYLE = "#ff0000 bold";
inline const QString DEBUG_STYLE = "#800080 italic";

inline const QString LOG_FILE = "KOVA Installer Log.txt";

// The install library's messages when a guess fails.
inline const QString NO_DOCUMENTS = "Unable to determine current user's documents directory";
inline const QString NO_INSTALLATION =
    "Unable to detect a valid Sims 4 installation. You will need to choose your Sims 4 "
    "installation directory manually.";
inline const QString SEVERAL_INSTALLATIONS =
    "Multiple Sims 4 installations directories detected. Unable to determine the correct one. "
    "You will need to explicitly select your Sims 4 installation directory.";

QString qtPath(const std::filesystem::path& path);

// Replaces the whole text of an edit in one user edit, as a paste does.
void paste(QLineEdit* edit, const QString& text);

// The lines of a text file; empty when it cannot be read.
QStringList readLines(const QString& file);

// The log view's paragraphs and the colour and weight or slant of each.
QStringList paragraphs(const QTextBrowser* view);
QStringList paragraphStyles(const QTextBrowser* view);

// Removes what an install put into the tree and what it extracted.
void removeInstalledMod(const kova::test::TestTree& tree);

// A fresh, empty working directory for the log file while it lives.
class ScratchWorkingDirectory
{
public:
    ScratchWorkingDirectory();
    ~ScratchWorkingDirectory();

    QString path() const { return dir.path(); }

private:
    QString previous;
    QTemporaryDir dir;
};
