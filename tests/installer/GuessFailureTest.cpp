// Both wizards when the library's guesses fail: no installation, several
// installations, and a documents folder that cannot be determined (HOME unset for
// the whole process, so the library never finds and keeps one).

#include <QAbstractButton>
#include <QLineEdit>
#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "InstallWizard.h"
#include "InstallerTestSupport.h"
#include "ModalAnswerer.h"
#include "UninstallWizard.h"

namespace fs = std::filesystem;
using kova::test::TestTree;

class GuessFailureTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void failedGuessesShowWarningsAndLeaveFieldsEmpty_data();
    void failedGuessesShowWarningsAndLeaveFieldsEmpty();

private:
    // The tree is made once in initTestCase and shared by all four data rows; each row restores
    // what it changed.
    std::unique_ptr<TestTree> tree;
};

void GuessFailureTest::initTestCase()
{
    tree = std::make_unique<TestTree>();
    // HOME is unset only after the tree has been built, and it is never restored, so every row
    // expects the documents warning.
    unsetenv("HOME");
}

void GuessFailureTest::cleanupTestCase()
{
    tree.reset();
}

void GuessFailureTest::failedGuessesShowWarningsAndLeaveFieldsEmpty_data()
{
    QTest::addColumn<bool>("uninstall");
    QTest::addColumn<bool>("secondInstallation");

    QTest::newRow("install wizard, no installation") << false << false;
    QTest::newRow("install wizard, two installations") << false << true;
    QTest::newRow("uninstall wizard, no installation") << true << false;
    QTest::newRow("uninstall wizard, two installations") << true << true;
}

void GuessFailureTest::failedGuessesShowWarningsAndLeaveFieldsEmpty()
{
    QFETCH(bool, uninstall);
    QFETCH(bool, secondInstallation);

    // Removing this executable leaves no installation. In the other case, a second copy under
    // drive_d, linked as d: in the Wine prefix, makes two installations.
    const fs::path game = tree->gameBinDir() / "TS4_x64.exe";
    const fs::path driveD = tree->root() / "drive_d";
    const fs::path driveLink = tree->winePrefix() / "dosdevices" / "d:";
    if (secondInstallation) {
        kova::test::writeFile(driveD / "Games/The Sims 4/Game/Bin/TS4_x64.exe", "game");
        fs::create_directory_symlink(driveD, driveLink);
    } else {
        fs::remove(game);
    }

    ModalAnswerer answerer;
    // Two Ok answers are queued, one for each warning box: the install-directory box comes first,
    // then the documents box.
    answerer.thenButton(QMessageBox::Ok).thenButton(QMessageBox::Ok);
    QWizard* wizard;
    std::unique_ptr<InstallWizard> installWizard;
    std::unique_ptr<UninstallWizard> uninstallWizard;
    if (uninstall) {
        uninstallWizard = std::make_unique<UninstallWizard>(nullptr);
        wizard = uninstallWizard.get();
        wizard->show();
        QCOMPARE(uninstallWizard->getInstallDir(), QString());
        QCOMPARE(uninstallWizard->getModsDir(), QString());
    } else {
        installWizard = std::make_unique<InstallWizard>(nullptr);
        wizard = installWizard.get();
        wizard->show();
        // The install wizard advances two pages before its guessed fields are read.
        wizard->next();
        wizard->next();
        QCOMPARE(installWizard->getInstallDir(), QString());
        QCOMPARE(installWizard->getDocsDir(), QString());
        // With both fields empty, Finish must stay disabled.
        QVERIFY(!wizard->button(QWizard::FinishButton)->isEnabled());
    }
    QCOMPARE(wizard->findChild<QLineEdit*>("installDirEdit")->text(), QString());
    QCOMPARE(wizard->findChild<QLineEdit*>("docsDirEdit")->text(), QString());

    // The tree is put back to its single installation so the next row starts from the same state.
    if (secondInstallation) {
        fs::remove(driveLink);
        fs::remove_all(driveD);
    } else {
        kova::test::writeFile(game, "game");
    }

    // Exactly two modal boxes must have appeared, in this order; the wizard kind does not change
    // the texts.
    QCOMPARE(answerer.seen().size(), 2);
    QCOMPARE(answerer.seen()[0].className, QString("QMessageBox"));
    QCOMPARE(answerer.seen()[0].title, QString("Unable To Guess Install Directory"));
    QCOMPARE(answerer.seen()[0].text, secondInstallation ? SEVERAL_INSTALLATIONS : NO_INSTALLATION);
    QCOMPARE(answerer.seen()[1].title, QString("Unable To Guess Documents Directory"));
    QCOMPARE(answerer.seen()[1].text, NO_DOCUMENTS);
}

QTEST_MAIN(GuessFailureTest)
#include "GuessFailureTest.moc"
