// The uninstall wizard: guesses when shown, the checks of every edit through the
// real install library, the directory dialogs and the always enabled Finish button.

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <filesystem>
#include <memory>

#include "InstallerTestSupport.h"
#include "ModalAnswerer.h"
#include "UninstallWizard.h"

namespace fs = std::filesystem;
using kova::test::GameFolders;
using kova::test::TestTree;

namespace {

// Title and text of the question asked when an installation folder fails the library's check. The
// data rows compare each recorded message box against these exactly, so a wording change in the
// wizard must be mirrored here.
const QString INSTALL_TITLE = "Not a Sims 4 installation directory?";
const QString INSTALL_TEXT =
    "The selected directory does not appear to be a valid Sims 4 installation directory. Continue?";
// The same pair for the documents edit, expected by every docsDirEdit row that asks a question.
const QString DOCS_TITLE = "Mods Directory?";
const QString DOCS_TEXT =
    "The selected directory does not appear to be a valid Sims 4 mods directory. Continue?";

// Builds a wizard with no parent and shows it at once, so the guesses made on showing are already
// in the edits before any test step. Each test makes its own, and it is destroyed at the end of
// that test.
struct ShownWizard
{
    ShownWizard() { wizard.show(); }

    QLineEdit* edit(const QString& name) const { return wizard.findChild<QLineEdit*>(name); }
    // Any name other than installDirEdit reads getModsDir, so docsDirEdit pairs with the mods
    // value.
    QString value(const QString& editName) const
    {
        return editName == "installDirEdit" ? wizard.getInstallDir() : wizard.getModsDir();
    }

    UninstallWizard wizard{nullptr};
};

}

class UninstallWizardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void showingGuessesAndFinishIsAlwaysEnabled();
    void editsAreCheckedAndAskedAbout_data();
    void editsAreCheckedAndAskedAbout();
    void typingMovesTheCursorToTheEnd();
    void chosenDirectoryKeepsTheDialogsText();
    void simulateSetsTheOptionBit();

private:
    // Created in initTestCase, which Qt Test runs before any _data function, so the data rows can
    // read its folders; released in cleanupTestCase.
    std::unique_ptr<TestTree> tree;
};

void UninstallWizardTest::initTestCase()
{
    // One tree for the whole process: the library keeps the documents folder it found first.
    tree = std::make_unique<TestTree>(GameFolders::System);
}

void UninstallWizardTest::cleanupTestCase()
{
    tree.reset();
}

void UninstallWizardTest::showingGuessesAndFinishIsAlwaysEnabled()
{
    ShownWizard shown;
    QCOMPARE(shown.edit("installDirEdit")->text(), qtPath(tree->installDir()));
    QCOMPARE(shown.wizard.getInstallDir(), qtPath(tree->installDir()));
    QCOMPARE(shown.edit("docsDirEdit")->text(), qtPath(tree->docsDir()));
    QCOMPARE(shown.wizard.getModsDir(), qtPath(tree->docsDir()));
    QAbstractButton* finish = shown.wizard.button(QWizard::FinishButton);
    QVERIFY(finish->isVisible());
    QVERIFY(finish->isEnabled());
    // The wizard has a single page: only Finish is visible.
    QVERIFY(!shown.wizard.button(QWizard::BackButton)->isVisible());
    QVERIFY(!shown.wizard.button(QWizard::NextButton)->isVisible());

    // Two Yes answers are queued because each cleared edit fails its check and asks once. Yes
    // keeps the empty value, and allAnswered proves both questions came.
    ModalAnswerer answerer;
    answerer.thenButton(QMessageBox::Yes).thenButton(QMessageBox::Yes);
    paste(shown.edit("installDirEdit"), "");
    paste(shown.edit("docsDirEdit"), "");
    QCOMPARE(shown.wizard.getInstallDir(), QString());
    QCOMPARE(shown.wizard.getModsDir(), QString());
    QVERIFY(finish->isEnabled());
    QVERIFY(answerer.allAnswered());
}

void UninstallWizardTest::editsAreCheckedAndAskedAbout_data()
{
    QTest::addColumn<QString>("editName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");

    const QString docs = qtPath(tree->docsDir());
    const QString install = qtPath(tree->installDir());

    // The documents folder pasted as the installation folder fails the install check. No restores
    // the earlier value; Yes keeps the pasted text.
    QTest::newRow("installation, No") << "installDirEdit" << docs << int(QMessageBox::No) << INSTALL_TITLE << INSTALL_TEXT;
    QTest::newRow("installation, Yes") << "installDirEdit" << docs << int(QMessageBox::Yes) << INSTALL_TITLE << INSTALL_TEXT;
#ifndef _WIN32
    // A folder that links to itself: looking inside it fails with an error, not absence.
    // Not on Windows: Wine makes no symbolic link and its C runtime answers every failed
    // look-up with absence, so no folder there makes the check fail with an error.
    const fs::path loop = tree->root() / "loop";
    if (!fs::is_symlink(loop))
        fs::create_directory_symlink(loop, loop);
    QTest::newRow("installation unreadable, No") << "installDirEdit" << qtPath(loop) << int(QMessageBox::No) << INSTALL_TITLE << INSTALL_TEXT;
#endif
    // A path that goes into Game and back up still passes, so no question is asked and answer 0
    // queues nothing.
    QTest::newRow("installation valid") << "installDirEdit" << install + "Game/.." << 0 << "" << "";
    QTest::newRow("documents, No") << "docsDirEdit" << install << int(QMessageBox::No) << DOCS_TITLE << DOCS_TEXT;
    QTest::newRow("documents, Yes") << "docsDirEdit" << install << int(QMessageBox::Yes) << DOCS_TITLE << DOCS_TEXT;
    // A trailing slash still passes the documents check.
    QTest::newRow("documents valid") << "docsDirEdit" << docs + "/" << 0 << "" << "";
}

void UninstallWizardTest::editsAreCheckedAndAskedAbout()
{
    QFETCH(QString, editName);
    QFETCH(QString, text);
    QFETCH(int, answer);
    QFETCH(QString, title);
    QFETCH(QString, message);

    ShownWizard shown;
    QLineEdit* edit = shown.edit(editName);
    const QString before = shown.value(editName);

    ModalAnswerer answerer;
    // Only rows that expect a question queue an answer. Any dialog shown in the other rows would
    // make seen() non-empty and fail the count check.
    if (answer)
        answerer.thenButton(QMessageBox::StandardButton(answer));
    paste(edit, text);

    // No reverts to the value held before the paste; every other row keeps the pasted text. For
    // example, "documents, Yes" leaves the installation path in the docs edit.
    const QString kept = answer == QMessageBox::No ? before : text;
    QCOMPARE(edit->text(), kept);
    QCOMPARE(shown.value(editName), kept);
    QCOMPARE(answerer.seen().size(), answer ? 1 : 0);
    if (answer) {
        QCOMPARE(answerer.seen()[0].title, title);
        QCOMPARE(answerer.seen()[0].text, message);
        QVERIFY(answerer.allAnswered());
    }
}

void UninstallWizardTest::typingMovesTheCursorToTheEnd()
{
    ShownWizard shown;
    QLineEdit* edit = shown.edit("docsDirEdit");
    const QString guess = edit->text();
    // The guess with x inserted after its second character, which is what one key press at cursor
    // position 2 produces.
    const QString typed = guess.left(2) + 'x' + guess.mid(2);

    ModalAnswerer answerer;
    // Each key press fails the documents check and asks once: No to the first, Yes to the second.
    answerer.thenButton(QMessageBox::No).thenButton(QMessageBox::Yes);
    edit->setCursorPosition(2);
    QTest::keyClick(edit, 'x');
    QCOMPARE(edit->text(), guess);
    // After No the text reverts and the cursor goes to the end rather than staying next to the
    // rejected character.
    QCOMPARE(edit->cursorPosition(), guess.size());
    edit->setCursorPosition(2);
    QTest::keyClick(edit, 'x');
    QCOMPARE(edit->text(), typed);
    QCOMPARE(shown.wizard.getModsDir(), typed);
    QCOMPARE(edit->cursorPosition(), typed.size());
    // The accepted edit leaves no undo history.
    QVERIFY(!edit->isUndoAvailable());
    QCOMPARE(answerer.seen().size(), 2);
}

void UninstallWizardTest::chosenDirectoryKeepsTheDialogsText()
{
    ShownWizard shown;
    const fs::path otherDocs = tree->root() / "other docs";
    fs::create_directories(otherDocs / "Mods");

    ModalAnswerer answerer;
    FileDialogSeen dialog;
    // choose answers the file dialog by selecting otherDocs and records the dialog's caption and
    // selection into dialog.
    answerer.then(choose(qtPath(otherDocs), &dialog));
    shown.wizard.findChild<QPushButton*>("docsDirSelectButton")->click();
    QCOMPARE(dialog.caption, QString("Select Sims 4 Documents Directory"));
    // The dialog gives the folder with forward slashes, Windows' too.
    QCOMPARE(dialog.selected, QDir::fromNativeSeparators(qtPath(otherDocs)));
    QCOMPARE(shown.wizard.getModsDir(), dialog.selected);
    QCOMPARE(shown.edit("docsDirEdit")->text(), dialog.selected);

    // A cancelled dialog changes nothing and asks nothing.
    answerer.then([](QWidget* window) { qobject_cast<QDialog*>(window)->reject(); });
    // Cancelling keeps the guessed installation folder. The total of 2 seen windows shows that no
    // check question followed either dialog.
    shown.wizard.findChild<QPushButton*>("installDirSelectButton")->click();
    QCOMPARE(shown.wizard.getInstallDir(), qtPath(tree->installDir()));
    QCOMPARE(answerer.seen().size(), 2);
    QVERIFY(answerer.allAnswered());
}

void UninstallWizardTest::simulateSetsTheOptionBit()
{
    ShownWizard shown;
    // A fresh wizard has no option bits. Checking simulateGroupBox sets only the bit with value 1.
    QCOMPARE(shown.wizard.getOptions(), 0u);
    shown.wizard.findChild<QGroupBox*>("simulateGroupBox")->setChecked(true);
    QCOMPARE(shown.wizard.getOptions(), 1u);
}

QTEST_MAIN(UninstallWizardTest)
#include "UninstallWizardTest.moc"
