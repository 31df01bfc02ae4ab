// The whole program inside the application's event loop: intro dialog, wizard,
// disclaimer and log dialog, with the real install library. The event loop must
// run until the log dialog is closed, although no window is visible for a moment.

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QtTest>

#include <filesystem>
#include <memory>

#include "InstallWizard.h"
#include "InstallerTestSupport.h"
#include "IntroDialog.h"
#include "ModalAnswerer.h"
#include "UninstallWizard.h"

namespace fs = std::filesystem;
using kova::test::GameFolders;
using kova::test::TestTree;

namespace {

// Compared verbatim with the first message box shown after Finish.
const QString DISCLAIMER =
    "Please remember that KOVA is extremely experimental. Install at your own risk.\n\n"
    "Also, KOVA does work with ReShade, but you need to install ReShade first for the KOVA "
    "installer to detect it and make the changes that will allow KOVA and ReShade to play well "
    "with each other.\n\n"
    "Do you wish to continue with the installation?";

// Returns the first visible top-level window of the given type, or null when none is shown. The
// tests locate the wizards this way rather than holding them.
template <typename Window>
Window* shownWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

// Runs the application's event loop with start() as its first event. Returns the
// loop's exit code, or -1 when the loop had to be stopped.
int runProgram(const std::function<void()>& start)
{
    // A 20000 ms bound: if a window waits for an answer that never comes, or the loop never quits,
    // the test ends instead of hanging.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    watchdog.start(20000);
    // A zero-delay single shot runs start only after exec() has begun. This means the modal
    // windows it opens, and the loop's end, happen inside this loop.
    QTimer::singleShot(0, start);
    return QApplication::exec();
}

// Keeps the log view's paragraphs and presses Ok.
ModalAnswerer::Answer readLogAndPressOk(QStringList* lines, QStringList* styles)
{
    // The pointers are captured by value. The lists they point to are locals of the test, which
    // outlive runProgram.
    return [=](QWidget* window) {
        const auto* view = window->findChild<QTextBrowser*>("logText");
        *lines = paragraphs(view);
        *styles = paragraphStyles(view);
        // Clicking Ok closes the log dialog, after which the tests expect the loop to return 0.
        window->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    };
}

}

class InstallerFlowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void installRunsAfterDisclaimerUntilLogIsClosed();
    void disclaimerNoInstallsNothing();
    void uninstallRunsWithoutQuestion();
    void cancelledWizardEndsProgram();

private:
    void finishInstallWizard(IntroDialog& intro);

    std::unique_ptr<TestTree> tree;
    // Replaced in init before each test, so every test's log file lands in an empty folder.
    std::unique_ptr<ScratchWorkingDirectory> workingDir;
    fs::path zip;
};

void InstallerFlowTest::initTestCase()
{
    // One tree for the whole process: the library keeps the documents and temporary
    // folders it found first.
    tree = std::make_unique<TestTree>(GameFolders::System);
    zip = tree->root() / "downloads" / "KOVA-2.0.zip";
    fs::create_directories(zip.parent_path());
    kova::test::writeInstallableReleaseZip(zip);
}

void InstallerFlowTest::init()
{
    // The log file has a relative name, so a fresh working directory means no log survives from an
    // earlier test.
    workingDir = std::make_unique<ScratchWorkingDirectory>();
}

void InstallerFlowTest::cleanup()
{
    // Restores the previous working directory and removes what an install put into the shared
    // tree, so the next test starts with nothing installed.
    workingDir.reset();
    removeInstalledMod(*tree);
}

void InstallerFlowTest::cleanupTestCase()
{
    tree.reset();
}

// Install KOVA, Next, Next, the release ZIP, Finish.
void InstallerFlowTest::finishInstallWizard(IntroDialog& intro)
{
    // The click must hide the intro dialog and show an InstallWizard. A failing QVERIFY returns
    // from this function, which leaves the loop to the watchdog.
    intro.findChild<QPushButton*>("installButton")->click();
    QVERIFY(!intro.isVisible());
    auto* wizard = shownWindow<InstallWizard>();
    QVERIFY(wizard);
    // Two next() calls reach the path page, whose guesses fill the installation and documents
    // fields, so only the ZIP is pasted.
    wizard->next();
    wizard->next();
    paste(wizard->findChild<QLineEdit*>("kovaFileEdit"), qtPath(zip));
    wizard->button(QWizard::FinishButton)->click();
}

void InstallerFlowTest::installRunsAfterDisclaimerUntilLogIsClosed()
{
    IntroDialog intro(nullptr);
    intro.show();
    ModalAnswerer answerer;
    QStringList lines;
    QStringList styles;
    // Yes answers the disclaimer. The log dialog is then read and closed with Ok.
    answerer.thenButton(QMessageBox::Yes).then(readLogAndPressOk(&lines, &styles));

    QCOMPARE(runProgram([&] { finishInstallWizard(intro); }), 0);

    QCOMPARE(answerer.seen().size(), 2);
    QCOMPARE(answerer.seen()[0].title, QString("Disclamer"));
    QCOMPARE(answerer.seen()[0].text, DISCLAIMER);
    QCOMPARE(answerer.seen()[1].title, QString("KOVA Install Log"));
    QVERIFY(answerer.allAnswered());

    // The wizard's values reach the library unchanged.
    QCOMPARE(lines.mid(0, 3), QStringList({"KOVA File: " + qtPath(zip),
                                          "Sims 4 Install Dir: " + qtPath(tree->installDir()),
                                          "Sims 4 Documents Dir: " + qtPath(tree->docsDir())}));
    QCOMPARE(lines.last(), QString("Installation complete. Looks like everything worked ok."));
    // No paragraph may carry the error style.
    QVERIFY(!styles.contains(ERROR_STYLE));

    QVERIFY(fs::is_regular_file(tree->gameBinDir() / "d3d11.dll"));
    QVERIFY(fs::is_regular_file(tree->kovaDataDir() / "Settings.ini"));
    QVERIFY(fs::is_regular_file(tree->modsDir() / "KOVA Mod" / "scripts" / "Client.py"));

    // The log file holds every line of the view, each with its level's prefix.
    const QStringList fileLines = readLines(LOG_FILE);
    QCOMPARE(fileLines.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        // Maps each paragraph's style to the prefix used in the log file. The empty INFO_STYLE,
        // and any other style, map to "INFO: ".
        const QString prefix = styles[i] == WARN_STYLE ? "WARN: "
                               : styles[i] == DEBUG_STYLE ? "DBUG: "
                               : styles[i] == ERROR_STYLE ? "ERRO: " : "INFO: ";
        QCOMPARE(fileLines[i], prefix + lines[i]);
    }
    QCOMPARE(fileLines.first(), "INFO: KOVA File: " + qtPath(zip));
    QCOMPARE(fileLines.last(), QString("INFO: Installation complete. Looks like everything worked ok."));
}

void InstallerFlowTest::disclaimerNoInstallsNothing()
{
    // A log from an earlier run is written first. After No, the file must still hold only that
    // line, so declining writes nothing to it.
    QFile previousLog(LOG_FILE);
    QVERIFY(previousLog.open(QIODevice::WriteOnly));
    previousLog.write("INFO: the previous run\n");
    previousLog.close();

    IntroDialog intro(nullptr);
    intro.show();
    ModalAnswerer answerer;
    answerer.thenButton(QMessageBox::No);

    QCOMPARE(runProgram([&] { finishInstallWizard(intro); }), 0);

    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen()[0].title, QString("Disclamer"));
    QVERIFY(!fs::exists(tree->gameBinDir() / "d3d11.dll"));
    QVERIFY(!fs::exists(tree->kovaDataDir()));
    QVERIFY(!fs::exists(tree->extractionDir(zip)));
    QCOMPARE(readLines(LOG_FILE), QStringList("INFO: the previous run"));
}

void InstallerFlowTest::uninstallRunsWithoutQuestion()
{
    IntroDialog intro(nullptr);
    intro.show();
    ModalAnswerer answerer;
    QStringList lines;
    QStringList styles;
    // Only the log dialog is answered, since uninstall asks no question before running.
    answerer.then(readLogAndPressOk(&lines, &styles));

    const int exitCode = runProgram([&] {
        intro.findChild<QPushButton*>("uninstallButton")->click();
        QVERIFY(!intro.isVisible());
        auto* wizard = shownWindow<UninstallWizard>();
        QVERIFY(wizard);
            wizard->button(QWizard::FinishButton)->click();
    });
    QCOMPARE(exitCode, 0);

    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen()[0].title, QString("KOVA Install Log"));
    // Cleanup removed the earlier install, so uninstall finds no file to remove and logs that as
    // an error.
    QCOMPARE(lines.first(), QString("Uninstalling KOVA..."));
    QCOMPARE(lines.last(),
             QString("KOVA uninstallation failed: Unable to remove file: file doesn't exist"));
    QCOMPARE(styles.last(), ERROR_STYLE);
    QCOMPARE(readLines(LOG_FILE).last(),
             QString("ERRO: KOVA uninstallation failed: Unable to remove file: file doesn't exist"));
}

void InstallerFlowTest::cancelledWizardEndsProgram()
{
    IntroDialog intro(nullptr);
    intro.show();
    ModalAnswerer answerer;

    const int exitCode = runProgram([&] {
        intro.findChild<QPushButton*>("installButton")->click();
        // Cancel must end the loop with 0, show no window and write no log file.
        shownWindow<InstallWizard>()->button(QWizard::CancelButton)->click();
    });
    QCOMPARE(exitCode, 0);
    QVERIFY(answerer.seen().isEmpty());
    QVERIFY(!QFile::exists(LOG_FILE));
}

QTEST_MAIN(InstallerFlowTest)
#include "InstallerFlowTest.moc"
