/*
 * Holds helpers shared by the installer tests. They convert std::filesystem paths to QString,
 * replace a line edit's text in one edit, and read a text file line by line. They also split the
 * log view into paragraphs with each one's colour and weight or slant, undo an install in the test
 * tree, and switch to a temporary working directory for an object's lifetime.
 */
#include "InstallerTestSupport.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextStream>

namespace fs = std::filesystem;

QString qtPath(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

void paste(QLineEdit* edit, const QString& text)
{
    // Selecting everything first makes insert() replace the whole text, and an empty text clears
    // the field.
    edit->selectAll();
    edit->insert(text);
}

QStringList readLines(const QString& file)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines;
    QTextStream stream(&input);
    stream.setCodec("UTF-8");
    while (!stream.atEnd())
        lines << stream.readLine();
    return lines;
}

QStringList paragraphs(const QTextBrowser* view)
{
    return view->toPlainText().split('\n');
}

QStringList paragraphStyles(const QTextBrowser* view)
{
    QStringList styles;
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        // A paragraph's style is taken from its first fragment only.
        const QTextCharFormat format = block.begin().fragment().charFormat();
        QStringList parts;
        if (format.foreground().style() != Qt::NoBrush)
            parts << format.foreground().color().name();
        if (format.fontWeight() >= QFont::Bold)
            parts << "bold";
        if (format.fontItalic())
            parts << "italic";
        styles << parts.join(' ');
    }
    return styles;
}

void removeInstalledMod(const kova::test::TestTree& tree)
{
    fs::remove(tree.gameBinDir() / "d3d11.dll");
    fs::remove_all(tree.kovaDataDir());
    fs::remove_all(tree.modsDir() / "KOVA Mod");
    // Everything extracted into the temporary folder is removed, but the folder itself stays.
    for (const fs::directory_entry& entry : fs::directory_iterator(tree.tempDir()))
        fs::remove_all(entry.path());
}

ScratchWorkingDirectory::ScratchWorkingDirectory()
    : previous(QDir::currentPath())
{
    // The previous directory is stored before switching, and the destructor returns to it.
    QDir::setCurrent(dir.path());
}

ScratchWorkingDirectory::~ScratchWorkingDirectory()
{
    QDir::setCurrent(previous);
}
