// The log dialog and its Logger: the view, the debug output and the log file, with
// the real install library against a temporary HOME/TMPDIR/WINEPREFIX tree.

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTextBrowser>
#include <QtTest>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include "InstallLogDialog.h"
#include "InstallerTestSupport.h"
#include "Logger.h"
#include "ModalAnswerer.h"

namespace fs = std::filesystem;
using kova::test::GameFolders;
using kova::test::TestTree;

namespace {

// This collects Qt debug-level messages for the current test; init clears it and installs the
// handler.
QStringList debugMessages;

void recordDebugMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Only QtDebugMsg is kept, so warnings or other levels emitted by Qt do not disturb the
    // comparisons.
    if (type == QtDebugMsg)
        debugMessages << message;
}

// Records the dialog's log as the modal loop shows it, then presses Ok.
ModalAnswerer::Answer pressOk()
{
    // The lambda clicks Ok in the dialog's buttonBox, which ends the modal loop with Accepted.
    return [](QWidget* window) {
        window->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    };
}

}

class InstallLogDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void loggerWritesViewDebugOutputAndFile();
    void unwritableLogFileIsReportedOnce_data();
    void unwritableLogFileIsReportedOnce();
    void simulatedInstallLogsPurpleSimulateLines();
    void failedUninstallEndsWithRedLine();

private:
    std::unique_ptr<TestTree> tree;
    std::unique_ptr<ScratchWorkingDirectory> workingDir;
};

void InstallLogDialogTest::initTestCase()
{
    // One tree for the whole process: the library keeps the documents and temporary
    // folders it found first.
    tree = std::make_unique<TestTree>(GameFolders::System);
}

void InstallLogDialogTest::init()
{
    // Each test gets its own working folder, because LOG_FILE is opened relative to the current
    // folder, as the removed-folder case shows.
    workingDir = std::make_unique<ScratchWorkingDirectory>();
    debugMessages.clear();
    // The handler is installed after clearing, so only this test's messages are recorded.
    qInstallMessageHandler(recordDebugMessage);
}

void InstallLogDialogTest::cleanup()
{
    // The handler is removed before teardown, and removeInstalledMod undoes any installation so
    // the shared tree is clean for the next test.
    qInstallMessageHandler(nullptr);
    workingDir.reset();
    removeInstalledMod(*tree);
}

void InstallLogDialogTest::cleanupTestCase()
{
    tree.reset();
}

void InstallLogDialogTest::loggerWritesViewDebugOutputAndFile()
{
    // A line from a "previous run" is written first; the expected file later holds only this run's
    // lines, so the Logger must replace the old contents.
    QFile previousLog(LOG_FILE);
    QVERIFY(previousLog.open(QIODevice::WriteOnly));
    previousLog.write("a line of the previous run\n");
    previousLog.close();

    QTextBrowser view;
    {
        Logger logger(&view);
        // The markup and ampersand must reach the view as literal text, because paragraphs() must
        // equal the raw strings.
        logger.info("KOVA File: C:\\<b>Downloads</b> & more\\KOVA.zip");
        logger.warn("careful");
        logger.error("KOVA installation failed: ", "bad <i>archive</i>");
        logger.debug("Simulate: std::filesystem::remove(\"x\")");
    }

    const QStringList messages = {
        "KOVA File: C:\\<b>Downloads</b> & more\\KOVA.zip",
        "careful",
        "KOVA installation failed: bad <i>archive</i>",
        "Simulate: std::filesystem::remove(\"x\")",
    };
    QCOMPARE(paragraphs(&view), messages);
    QCOMPARE(paragraphStyles(&view), QStringList({INFO_STYLE, WARN_STYLE, ERROR_STYLE, DEBUG_STYLE}));
    // Debug output puts two spaces after the tag, while the file uses one.
    QCOMPARE(debugMessages, QStringList({"INFO:  " + messages[0], "WARN:  " + messages[1],
                                         "ERRO:  " + messages[2], "DBUG:  " + messages[3]}));
    // The file holds this run only, with the raw texts.
    QCOMPARE(readLines(LOG_FILE), QStringList({"INFO: " + messages[0], "WARN: " + messages[1],
                                               "ERRO: " + messages[2], "DBUG: " + messages[3]}));
}

void InstallLogDialogTest::unwritableLogFileIsReportedOnce_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("reason");
    // reportLine is where the error paragraph must appear. It is 0 when opening fails, so the
    // report comes before "first". It is 1 for /dev/full, which opens fine but fails every write
    // with ENOSPC, so the report comes after "first".
    QTest::addColumn<int>("reportLine");

    // The system's own texts for its error numbers.
    const auto reason = [](int error) { return QString::fromStdString(std::generic_category().message(error)); };
#ifdef _WIN32
    // Windows opens no folder as a file: access to it is denied.
    const int folderError = EACCES;
#else
    // On other systems, opening a folder as a file fails with EISDIR.
    const int folderError = EISDIR;
#endif

    QTest::newRow("working directory removed") << "removed" << reason(ENOENT) << 0;
    QTest::newRow("a folder in the way") << "folder" << reason(folderError) << 0;
    QTest::newRow("every write fails") << "full" << reason(ENOSPC) << 1;
}

void InstallLogDialogTest::unwritableLogFileIsReportedOnce()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, reason);
    QFETCH(int, reportLine);

    if (obstacle == "removed") {
        // The test enters a new folder and then removes it, so the working directory no longer
        // exists when the log is opened.
        QDir().mkdir("gone");
        QDir::setCurrent("gone");
#ifdef _WIN32
        QVERIFY(!QDir("..").rmdir("gone"));
        QSKIP("Windows keeps a process's working directory from being removed");
#else
        QVERIFY(QDir("..").rmdir("gone"));
#endif
    } else if (obstacle == "folder") {
        // A folder with the log file's name makes opening it as a file fail.
        QDir().mkdir(LOG_FILE);
    } else {
        if (!QFile::exists("/dev/full"))
            QSKIP("no /dev/full here");
        // A symlink to /dev/full lets the open succeed while writes fail.
        QFile::link("/dev/full", LOG_FILE);
    }

    QTextBrowser view;
    {
        Logger logger(&view);
        logger.info("first");
        logger.warn("second");
        logger.debug("third");
    }

    QStringList lines = paragraphs(&view);
    QStringList styles = paragraphStyles(&view);
    const QString report = "The log file \"KOVA Installer Log.txt\" could not be written: " + reason;
    // QStringList::value returns an empty string when the index is out of range, so a missing
    // report fails the comparison instead of crashing.
    QCOMPARE(lines.value(reportLine), report);
    QCOMPARE(styles.value(reportLine), ERROR_STYLE);
    // Once the single report is removed, the three messages must remain in order, which proves the
    // failure was reported only once and no message was lost.
    lines.removeAt(reportLine);
    styles.removeAt(reportLine);
    QCOMPARE(lines, QStringList({"first", "second", "third"}));
    QCOMPARE(styles, QStringList({INFO_STYLE, WARN_STYLE, DEBUG_STYLE}));
    QVERIFY(debugMessages.contains("INFO:  first"));
    QVERIFY(debugMessages.contains("WARN:  second"));
    QVERIFY(debugMessages.contains("DBUG:  third"));
}

void InstallLogDialogTest::simulatedInstallLogsPurpleSimulateLines()
{
    // Markup characters in a path reach the view as text (Windows names hold no < or >).
    const fs::path zip = tree->root() / "a &lt;b&gt; & c" / "KOVA-1.0.zip";
    fs::create_directories(zip.parent_path());
    kova::test::writeInstallableReleaseZip(zip);

    InstallLogDialog dialog(nullptr);
    ModalAnswerer answerer;
    answerer.then(pressOk());
    // pressOk answers the one modal loop, so the result must be Accepted.
    const int result = dialog.execInstall(qtPath(zip), qtPath(tree->installDir()),
                                          qtPath(tree->docsDir()), 1);
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen()[0].title, QString("KOVA Install Log"));

    const auto* view = dialog.findChild<QTextBrowser*>("logText");
    const QStringList lines = paragraphs(view);
    const QStringList styles = paragraphStyles(view);
    QCOMPARE(lines.value(0), "KOVA File: " + qtPath(zip));
    QCOMPARE(lines.last(),
             QString("Simulate: This is the end of the simulated installation. Absolutely nothing was changed."));
    int simulateLines = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith("Simulate: ")) {
            QCOMPARE(styles[i], DEBUG_STYLE);
            ++simulateLines;
        }
    }
    // More than two simulate lines show that steps were logged, not just the closing line.
    QVERIFY(simulateLines > 2);

    const QStringList fileLines = readLines(LOG_FILE);
    // The file holds one line per view paragraph, in the same order, with simulate lines tagged
    // "DBUG: ".
    QCOMPARE(fileLines.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith("Simulate: "))
            QCOMPARE(fileLines[i], "DBUG: " + lines[i]);
    }
    // Nothing moved into the game's folders.
    QVERIFY(!fs::exists(tree->gameBinDir() / "d3d11.dll"));
    QVERIFY(!fs::exists(tree->kovaDataDir()));
    QVERIFY(!fs::exists(tree->modsDir() / "KOVA Mod"));
}

void InstallLogDialogTest::failedUninstallEndsWithRedLine()
{
    // cleanup leaves no mod installed, so the uninstall fails on its first removal.
    InstallLogDialog dialog(nullptr);
    ModalAnswerer answerer;
    // The window's close button ends the modal loop too.
    answerer.then([](QWidget* window) { window->close(); });
    const int result = dialog.execUninstall(qtPath(tree->installDir()), qtPath(tree->docsDir()), 0);
    // Closing the window gives Rejected, not Accepted.
    QCOMPARE(result, int(QDialog::Rejected));

    const auto* view = dialog.findChild<QTextBrowser*>("logText");
    const QString failure = "KOVA uninstallation failed: Unable to remove file: file doesn't exist";
    const QStringList lines = paragraphs(view);
    QCOMPARE(lines.first(), QString("Uninstalling KOVA..."));
    QCOMPARE(lines.last(), failure);
    QCOMPARE(paragraphStyles(view).last(), ERROR_STYLE);

    const QStringList fileLines = readLines(LOG_FILE);
    QCOMPARE(fileLines.first(), QString("INFO: Uninstalling KOVA..."));
    QCOMPARE(fileLines.last(), "ERRO: " + failure);
    QCOMPARE(fileLines.size(), lines.size());
    // The failure must also reach the debug output with its two-space tag.
    QVERIFY(debugMessages.contains("ERRO:  " + failure));
    // The documents folder is untouched.
    QVERIFY(fs::exists(tree->modsDir()));
}

QTEST_MAIN(InstallLogDialogTest)
#include "InstallLogDialogTest.moc"
