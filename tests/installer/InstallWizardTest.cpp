// The install wizard and its path page: guesses, the checks of every edit through
// the real install library, the file dialogs and the Finish button.

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <filesystem>
#include <memory>

#include "InstallWizard.h"
#include "InstallerTestSupport.h"
#include "ModalAnswerer.h"
#include "Util.h"

namespace fs = std::filesystem;
using kova::test::GameFolders;
using kova::test::TestTree;

namespace {

// The title and text of the question the ZIP field asks about a rejected name or file. Both are
// compared verbatim with what the answerer records, so a change to the wizard's wording must be
// made here too.
const QString ZIP_TITLE = "Are You Sure This is a Valid KOVA Release ZIP file?";
const QString ZIP_TEXT =
    "Either the name of this file doesn't match ZALD's naming convention, or some of the required "
    "files are missing.\n\nNote that experimental releases cannot be installed using the KOVA "
    "Installer. Those releases are meant only for experienced users that know how to manually "
    "install KOVA. When in doubt, always use an official release or official preview release.\n\n"
    "If you're seeing this message, you probably didn't get the right ZIP file. Would you like to "
    "continue anyway?";
// The title and text of the question asked when an edit of the installation field fails the
// library's check.
const QString INSTALL_TITLE = "Invalid Sims 4 Installation Directory";
const QString INSTALL_TEXT =
    "The specified directory does not appear to be a valid Sims 4 installation directory.\n\n"
    "This is your computer, though, so I'll let you proceed if you really want to.\n\n"
    "Click \"Yes\" if you know what you're doing, otherwise, please click \"No\".";
// The title and text of the question asked for a documents folder that fails the check.
const QString DOCS_TITLE = "Invalid Sims 4 Documents Directory";
const QString DOCS_TEXT =
    "The specified directory does not appear to be a valid Sims 4 documents directory.\n\n"
    "Are you sure you want to continue?";

// The wizard on its path page, with the getters and edits at hand.
struct PathPage
{
    // The window is shown and then stepped twice, which lands on the page with id 2. Entering that
    // page fills the guessed paths, so every PathPage starts from fresh guesses.
    PathPage()
    {
        wizard.show();
        wizard.next();
        wizard.next();
    }

    // Looks a child up by object name anywhere in the wizard. A misspelled name yields null and
    // crashes at its first use.
    QLineEdit* edit(const QString& name) const { return wizard.findChild<QLineEdit*>(name); }
    // Only push buttons are searched, although the result is typed as QAbstractButton.
    QAbstractButton* button(const QString& name) const { return wizard.findChild<QPushButton*>(name); }
    bool finishEnabled() const { return wizard.button(QWizard::FinishButton)->isEnabled(); }

    // Maps an edit's name to the getter that holds its accepted value, so data rows can compare
    // field and getter alike. Any name other than the two checked falls through to the documents
    // getter.
    QString value(const QString& editName) const
    {
        if (editName == "kovaFileEdit")
            return wizard.getKOVAZipFile();
        return editName == "installDirEdit" ? wizard.getInstallDir() : wizard.getDocsDir();
    }

    // With no parent the wizard is a top-level window, owned by the struct and destroyed with it.
    InstallWizard wizard{nullptr};
};

}

class InstallWizardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void fixPathStringGivesNativeSeparators_data();
    void fixPathStringGivesNativeSeparators();
    void pathPageGuessesAndFinishNeedsThreeFields();
    void editsAreCheckedAndAskedAbout_data();
    void editsAreCheckedAndAskedAbout();
    void typingAsksOnEveryKeystroke();
    void fileDialogsFillAndCheckTheFields();
    void failedInstallationGuessShowsWarning();
    void backAndNextAgainGuessesAnew();
    void simulateSetsTheOptionBit();

private:
    // Built once in initTestCase and shared by every test. A test that changes it must put it
    // back, as failedInstallationGuessShowsWarning does with the game executable.
    std::unique_ptr<TestTree> tree;
    // The release ZIP under the tree's downloads folder. The "ZIP valid" row shows that it passes
    // the library's check without a question.
    fs::path zip;
};

void InstallWizardTest::initTestCase()
{
    // One tree for the whole process: the library keeps the documents folder it found first.
    tree = std::make_unique<TestTree>(GameFolders::System);
    zip = tree->root() / "downloads" / "KOVA-2.0.zip";
    fs::create_directories(zip.parent_path());
    kova::test::writeReleaseZip(zip);
}

void InstallWizardTest::cleanupTestCase()
{
    tree.reset();
}

void InstallWizardTest::fixPathStringGivesNativeSeparators_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    // QDir::separator() is '/' on Unix and '\' on Windows. The first row therefore expects the
    // text unchanged on Unix, and "C:/a/" would become "C:\a\" on Windows.
    const QString sep = QDir::separator();
    QTest::newRow("forward slashes")
        << "C:/Program Files/EA Games/The Sims 4/"
        << "C:" + sep + "Program Files" + sep + "EA Games" + sep + "The Sims 4" + sep;
    QTest::newRow("no separator") << "KOVA-2.0.zip" << "KOVA-2.0.zip";
    QTest::newRow("empty") << "" << "";
}

void InstallWizardTest::fixPathStringGivesNativeSeparators()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // A const copy is passed and compared afterwards, so the test fails if fixPathString changes
    // its argument.
    const QString argument = path;
    QCOMPARE(fixPathString(argument), expected);
    QCOMPARE(argument, path);
}

void InstallWizardTest::pathPageGuessesAndFinishNeedsThreeFields()
{
    PathPage page;
    // Id 2 is the page reached by the two next() calls in PathPage.
    QCOMPARE(page.wizard.currentId(), 2);
    QCOMPARE(page.edit("installDirEdit")->text(), qtPath(tree->installDir()));
    QCOMPARE(page.wizard.getInstallDir(), qtPath(tree->installDir()));
    QCOMPARE(page.edit("docsDirEdit")->text(), qtPath(tree->docsDir()));
    QCOMPARE(page.wizard.getDocsDir(), qtPath(tree->docsDir()));
    QCOMPARE(page.edit("kovaFileEdit")->text(), QString());
    QVERIFY(!page.finishEnabled());

    // A valid ZIP asks nothing. An unexpected question would be recorded and rejected, and it
    // would then break the count checked at the end.
    ModalAnswerer answerer;
    paste(page.edit("kovaFileEdit"), qtPath(zip));
    QCOMPARE(page.wizard.getKOVAZipFile(), qtPath(zip));
    QVERIFY(page.finishEnabled());

    // Invalid values kept with Yes still count; an empty field does not.
    answerer.thenButton(QMessageBox::Yes).thenButton(QMessageBox::Yes);
    paste(page.edit("installDirEdit"), "nowhere");
    // Finish needs the three fields to be non-empty, not valid.
    QVERIFY(page.finishEnabled());
    paste(page.edit("docsDirEdit"), "");
    QCOMPARE(page.wizard.getDocsDir(), QString());
    QVERIFY(!page.finishEnabled());
    QCOMPARE(answerer.seen().size(), 2);
    QVERIFY(answerer.allAnswered());
}

void InstallWizardTest::editsAreCheckedAndAskedAbout_data()
{
    QTest::addColumn<QString>("editName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");

    // The data function runs inside the process that owns the shared tree. Copying with
    // overwrite_existing keeps a second call from throwing.
    const QString docs = qtPath(tree->docsDir());
    // A ZIP path with no file behind it cannot be read. It is asked about with the same question
    // as a badly named file.
    const QString missingZip = qtPath(tree->root() / "KOVA-missing.zip");
    // In a folder of its own: Windows names ignore case.
    const fs::path renamed = tree->root() / "renamed" / "kova-2.0.zip";
    fs::create_directories(renamed.parent_path());
    fs::copy_file(zip, renamed, fs::copy_options::overwrite_existing);
    const QString wrongName = qtPath(renamed);

    // The answer column holds a QMessageBox::StandardButton as an int, and 0 means no question is
    // expected, with empty title and message. No puts back the previous value, while Yes keeps the
    // pasted text.
    QTest::newRow("ZIP wrong name, No") << "kovaFileEdit" << wrongName << int(QMessageBox::No) << ZIP_TITLE << ZIP_TEXT;
    QTest::newRow("ZIP wrong name, Yes") << "kovaFileEdit" << wrongName << int(QMessageBox::Yes) << ZIP_TITLE << ZIP_TEXT;
    QTest::newRow("ZIP unreadable, No") << "kovaFileEdit" << missingZip << int(QMessageBox::No) << ZIP_TITLE << ZIP_TEXT;
    QTest::newRow("ZIP unreadable, Yes") << "kovaFileEdit" << missingZip << int(QMessageBox::Yes) << ZIP_TITLE << ZIP_TEXT;
    QTest::newRow("ZIP valid") << "kovaFileEdit" << qtPath(zip) << 0 << "" << "";
    // The documents folder given as the installation folder must fail the installation check.
    QTest::newRow("installation, No") << "installDirEdit" << docs << int(QMessageBox::No) << INSTALL_TITLE << INSTALL_TEXT;
    QTest::newRow("installation, Yes") << "installDirEdit" << docs << int(QMessageBox::Yes) << INSTALL_TITLE << INSTALL_TEXT;
    // "Game/.." leads back to the installation folder. The check accepts this path, and the field
    // keeps the text as typed.
    QTest::newRow("installation valid") << "installDirEdit" << qtPath(tree->installDir() / "Game" / "..") << 0 << "" << "";
    // The installation folder given as the documents folder must fail the documents check.
    QTest::newRow("documents, No") << "docsDirEdit" << qtPath(tree->installDir()) << int(QMessageBox::No) << DOCS_TITLE << DOCS_TEXT;
    QTest::newRow("documents, Yes") << "docsDirEdit" << qtPath(tree->installDir()) << int(QMessageBox::Yes) << DOCS_TITLE << DOCS_TEXT;
#ifndef _WIN32
    // A folder that links to itself: looking inside it fails with an error, not absence.
    // Not on Windows: Wine makes no symbolic link and its C runtime answers every failed
    // look-up with absence, so no folder there makes the check fail with an error.
    const fs::path loop = tree->root() / "loop";
    // The link is made only when absent, because create_directory_symlink throws if the link
    // already exists and the data function may run more than once.
    if (!fs::is_symlink(loop))
        fs::create_directory_symlink(loop, loop);
    // Only a Yes row exists here: it shows that a check ending in an error is asked about and kept
    // like an invalid folder.
    QTest::newRow("documents unreadable, Yes") << "docsDirEdit" << qtPath(loop) << int(QMessageBox::Yes) << DOCS_TITLE << DOCS_TEXT;
#endif
    // A trailing "/" still passes, and the text is kept verbatim.
    QTest::newRow("documents valid") << "docsDirEdit" << docs + "/" << 0 << "" << "";
}

void InstallWizardTest::editsAreCheckedAndAskedAbout()
{
    QFETCH(QString, editName);
    QFETCH(QString, text);
    QFETCH(int, answer);
    QFETCH(QString, title);
    QFETCH(QString, message);

    PathPage page;
    QLineEdit* edit = page.edit(editName);
    // This is the getter's value before the paste: the guess for a directory field, or empty for
    // the ZIP. After No, both the field and the getter must return to it.
    const QString before = page.value(editName);

    ModalAnswerer answerer;
    // An answer is queued only when a question is expected. Otherwise a question would be rejected
    // and recorded, and the size check below would fail.
    if (answer)
        answerer.thenButton(QMessageBox::StandardButton(answer));
    paste(edit, text);

    // For example, in row "installation, No" the kept value is the guessed installation folder, so
    // the edit and the getter both show it again.
    const QString kept = answer == QMessageBox::No ? before : text;
    QCOMPARE(edit->text(), kept);
    QCOMPARE(page.value(editName), kept);
    QCOMPARE(answerer.seen().size(), answer ? 1 : 0);
    if (answer) {
        // The single window must be a message box whose title and text match the row.
        QCOMPARE(answerer.seen()[0].className, QString("QMessageBox"));
        QCOMPARE(answerer.seen()[0].title, title);
        QCOMPARE(answerer.seen()[0].text, message);
        QVERIFY(answerer.allAnswered());
    }
}

void InstallWizardTest::typingAsksOnEveryKeystroke()
{
    PathPage page;
    ModalAnswerer answerer;

    // The ZIP field: each keystroke that leaves an invalid name asks; No puts back
    // the last accepted value, Yes keeps the text and the cursor where it is.
    QLineEdit* zipEdit = page.edit("kovaFileEdit");
    // Each of the three keystrokes asks once. For "a", No restores the empty value. "b" and then
    // "bc" are each kept with Yes, leaving "bc".
    answerer.thenButton(QMessageBox::No).thenButton(QMessageBox::Yes).thenButton(QMessageBox::Yes);
    QTest::keyClicks(zipEdit, "abc");
    QCOMPARE(zipEdit->text(), QString("bc"));
    QCOMPARE(page.wizard.getKOVAZipFile(), QString("bc"));
    // The cursor sits between 'b' and 'c', so 'x' gives "bxc" and leaves the cursor after the 'x',
    // at 2.
    zipEdit->setCursorPosition(1);
    answerer.thenButton(QMessageBox::Yes);
    QTest::keyClick(zipEdit, 'x');
    QCOMPARE(zipEdit->text(), QString("bxc"));
    QCOMPARE(zipEdit->cursorPosition(), 2);
    // Three questions for "abc" plus one for 'x'.
    QCOMPARE(answerer.seen().size(), 4);

    // A directory field: the cursor goes to the end and nothing is left to undo,
    // whether the keystroke is kept or put back.
    QLineEdit* installEdit = page.edit("installDirEdit");
    const QString guess = installEdit->text();
    installEdit->setCursorPosition(3);
    answerer.thenButton(QMessageBox::Yes);
    QTest::keyClick(installEdit, 'x');
    // For example, a guess "abcdef" with the cursor at 3 becomes "abcxdef".
    const QString typed = guess.left(3) + 'x' + guess.mid(3);
    QCOMPARE(installEdit->text(), typed);
    QCOMPARE(page.wizard.getInstallDir(), typed);
    // Unlike the ZIP field, an accepted directory edit moves the cursor to the end and leaves
    // nothing to undo.
    QCOMPARE(installEdit->cursorPosition(), typed.size());
    QVERIFY(!installEdit->isUndoAvailable());

    installEdit->setCursorPosition(3);
    // No puts back the text accepted by the previous keystroke.
    answerer.thenButton(QMessageBox::No);
    QTest::keyClick(installEdit, 'y');
    QCOMPARE(installEdit->text(), typed);
    QCOMPARE(installEdit->cursorPosition(), typed.size());
    QVERIFY(!installEdit->isUndoAvailable());
    // Four questions from the ZIP field and two from the installation field.
    QCOMPARE(answerer.seen().size(), 6);
    QVERIFY(answerer.allAnswered());
}

void InstallWizardTest::fileDialogsFillAndCheckTheFields()
{
    PathPage page;
    ModalAnswerer answerer;
    FileDialogSeen dialog;

    // The answer types the ZIP path into the file dialog and accepts it. Nothing is queued after
    // it, because a valid ZIP asks nothing.
    answerer.then(choose(qtPath(zip), &dialog));
    page.button("kovaSelectButton")->click();
    QCOMPARE(dialog.caption, QString("Select KOVA ZIP to Install"));
    QCOMPARE(dialog.filter, QString("KOVA ZIP Files (*.zip)"));
    // A valid choice is taken without a question, in the platform's separators.
    QCOMPARE(page.edit("kovaFileEdit")->text(), QDir::toNativeSeparators(qtPath(zip)));
    QCOMPARE(page.wizard.getKOVAZipFile(), QDir::toNativeSeparators(qtPath(zip)));

    // A folder holding only a Mods subfolder passes the documents check here. No question is
    // queued for it, and the final count of five leaves no room for one.
    const fs::path otherDocs = tree->root() / "other docs";
    fs::create_directories(otherDocs / "Mods");
    answerer.then(choose(qtPath(otherDocs), &dialog));
    page.button("modsDirSelectButton")->click();
    QCOMPARE(dialog.caption, QString("Select Sims 4 Documents Directory"));
    QCOMPARE(page.wizard.getDocsDir(), QDir::toNativeSeparators(qtPath(otherDocs)));
    QCOMPARE(page.edit("docsDirEdit")->text(), page.wizard.getDocsDir());

    // An invalid choice is asked about once.
    answerer.then(choose(qtPath(tree->root()), &dialog)).thenButton(QMessageBox::No);
    page.button("installDirSelectButton")->click();
    QCOMPARE(dialog.caption, QString("Select Sims 4 Installation Directory"));
    QCOMPARE(page.edit("installDirEdit")->text(), qtPath(tree->installDir()));

    // A cancelled dialog changes nothing and asks nothing.
    answerer.then([](QWidget* window) { qobject_cast<QDialog*>(window)->reject(); });
    page.button("installDirSelectButton")->click();
    QCOMPARE(page.edit("installDirEdit")->text(), qtPath(tree->installDir()));
    QCOMPARE(page.wizard.getInstallDir(), qtPath(tree->installDir()));

    // There are five windows in all: ZIP dialog, documents dialog, installation dialog, the
    // question at index 3, and the cancelled dialog.
    QCOMPARE(answerer.seen().size(), 5);
    QCOMPARE(answerer.seen()[3].title, INSTALL_TITLE);
    QVERIFY(answerer.allAnswered());
}

void InstallWizardTest::failedInstallationGuessShowsWarning()
{
    // Renaming the game executable makes the installation guess fail. It is renamed back below,
    // because later tests share the tree.
    const fs::path game = tree->gameBinDir() / "TS4_x64.exe";
    fs::rename(game, game.string() + ".away");

    ModalAnswerer answerer;
    // Ok answers the warning shown when the path page is entered and the guess fails.
    answerer.thenButton(QMessageBox::Ok);
    {
        PathPage page;
        QCOMPARE(page.edit("installDirEdit")->text(), QString());
        QCOMPARE(page.wizard.getInstallDir(), QString());
        // The documents guess still works without the executable.
        QCOMPARE(page.edit("docsDirEdit")->text(), qtPath(tree->docsDir()));
        paste(page.edit("kovaFileEdit"), qtPath(zip));
        // With the installation field empty, Finish stays off even though a valid ZIP is set.
        QVERIFY(!page.finishEnabled());
    }
    fs::rename(game.string() + ".away", game);

    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen()[0].title, QString("Unable To Guess Install Directory"));
    QCOMPARE(answerer.seen()[0].text, NO_INSTALLATION);
}

void InstallWizardTest::backAndNextAgainGuessesAnew()
{
    PathPage page;
    ModalAnswerer answerer;
    // Yes keeps "elsewhere" in the installation field.
    answerer.thenButton(QMessageBox::Yes);
    paste(page.edit("kovaFileEdit"), qtPath(zip));
    paste(page.edit("installDirEdit"), "elsewhere");
    QCOMPARE(page.wizard.getInstallDir(), QString("elsewhere"));

    // Leaving the page clears all three edits, but the getter keeps its last accepted value until
    // the page is entered again.
    page.wizard.back();
    for (const char* name : {"kovaFileEdit", "installDirEdit", "docsDirEdit"})
        QCOMPARE(page.edit(name)->text(), QString());
    QCOMPARE(page.wizard.getInstallDir(), QString("elsewhere"));

    // Entering the page again replaces that value with a fresh guess. The count stays at 1, so no
    // question is asked.
    page.wizard.next();
    QCOMPARE(page.edit("installDirEdit")->text(), qtPath(tree->installDir()));
    QCOMPARE(page.wizard.getInstallDir(), qtPath(tree->installDir()));
    QCOMPARE(page.edit("docsDirEdit")->text(), qtPath(tree->docsDir()));
    QCOMPARE(page.edit("kovaFileEdit")->text(), QString());
    QVERIFY(!page.finishEnabled());
    QCOMPARE(answerer.seen().size(), 1);
}

void InstallWizardTest::simulateSetsTheOptionBit()
{
    PathPage page;
    // The options are a bit set. Checking the simulate group box sets the bit with value 1.
    QCOMPARE(page.wizard.getOptions(), 0u);
    page.wizard.findChild<QGroupBox*>("simulateGroupBox")->setChecked(true);
    QCOMPARE(page.wizard.getOptions(), 1u);
}

QTEST_MAIN(InstallWizardTest)
#include "InstallWizardTest.moc"
