/*
 * Drives the control panel's main window against a FakeCommandServer and checks the exact commands
 * it sends, the message boxes it shows and the state of its widgets. Each test gets a new server
 * from init, opens a connected window when it needs one, and drops both in cleanup, window first.
 * Data-driven rows pass Trigger lambdas that click, press keys or trigger actions.
 * MessageBoxCloser records the boxes they raise, and AnswerFileDialog answers file dialogs from a
 * timer while they run modally. Commands arrive NUL-terminated, and each connection first sends
 * printSettings json, so expected byte strings and command lists begin with it.
 */
#include "ConnectedWindow.h"
#include "MessageBoxCloser.h"
#include "SettingWidget.h"
#include "SpringSettingsWidget.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString STILL_WAITING = "KOVA Tavrin is still waiting for the response from the last command sent to "
                              "KOVA. The Sims 4 is probably loading at this time. Please give it a couple seconds.";
const QString UNABLE = "Unable to connect to KOVA. Trying again in 10 seconds.";
const QString RESTART = "This change might require you to save your settings file and restart the game.";
const QString NEW_THINGS = "This setting change will only apply to new things. Existing things will remain as "
                           "they were.";

// Title and text of a message box.
QString box(const QString& title, const QString& text)
{
    return title + " / " + text;
}

// box() joins title and text, so a whole expected box compares as one string against what
// shownBoxes returns.
const QString RESTART_BOX = box("Restart Might be Required", RESTART);
const QString NEW_THINGS_BOX = box("New Things Only", NEW_THINGS);
const QString COMMAND_SERVER_BOX =
    box("Restart Might be Required", RESTART + "\n\nAdditionally, you should know that disabling the Command "
                                               "Server will prevent the KOVA Tavrin from functioning.");
const QString LOG_COPIED_BOX =
    box("Log Copied to Clipboard", "KOVA's log has been copied to your clipboard. Please include this "
                                   "information when reporting problems to ZALD. Thanks!");
const QString NO_EXECUTABLE_BOX =
    box("Unable to Determine Sims 4 Executable",
        "KOVA Tavrin was unable to determine your Sims 4 executable file. You will need to start the Sims 4 "
        "manually. The Tavrin should connect eventually.");
const QString REFUSED_BOX = box("Cannot Send Command", STILL_WAITING);

QStringList shownBoxes(const MessageBoxCloser& closer)
{
    QStringList boxes;
    // Each recorded box is turned into the same title / text form, in the order the boxes were
    // shown.
    for (const MessageBoxCloser::Box& shown : closer.boxes)
        boxes << box(shown.title, shown.text);
    return boxes;
}

// Files for the file dialogs, in a folder whose name has a blank.
struct Files
{
    // root is declared first, so it exists before settingsFile and dumpDirectory are built from
    // its path.
    QTemporaryDir root;
    QString settingsFile = root.filePath("My Settings/Settings.ini");
    QString dumpDirectory = root.filePath("Dump Here");

    Files()
    {
        // Creates both folders and an empty settings file, so the open dialog has an existing file
        // to pick.
        QDir(root.path()).mkpath("My Settings");
        QDir(root.path()).mkpath("Dump Here");
        QFile file(settingsFile);
        file.open(QIODevice::WriteOnly);
    }
};

Files& files()
{
    // A single instance made on first use, so every row and test sees the same paths; the
    // temporary folder goes when the program ends.
    static Files files;
    return files;
}

// Answers every file dialog that opens while it lives with a path, or cancels it when the
// path is empty. It tries again on the next tick while the dialog stays open, since the
// dialog may still be filling in its own initial selection when it is first seen.
class AnswerFileDialog
{
public:
    explicit AnswerFileDialog(const QString& path)
    {
        // Polls every 10 ms. The timer keeps firing inside the modal dialog's own event loop, and
        // stops when this object is destroyed at the end of the trigger lambda.
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [path] {
            // Only a visible QFileDialog that is the active modal widget is answered; otherwise
            // the next tick tries again.
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            if (path.isEmpty()) {
                dialog->reject();
                return;
            }
            auto* fileName = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (dialog->fileMode() == QFileDialog::ExistingFile) {
                // Typed, as a user would: selectFile() leaves the name alone while the edit has focus.
                fileName->setText(path);
            } else {
                // A folder is chosen by opening it with no file name typed.
                dialog->setDirectory(path);
                fileName->clear();
            }
            // accept is called by name through the meta-object system once the path is in place.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        timer.start();
    }

private:
    QTimer timer;
};

template <typename T = QWidget>
T* child(MainWindow& window, const char* name)
{
    // T defaults to QWidget, so child(window, name) finds any widget by object name; no such child
    // gives null.
    return window.findChild<T*>(name);
}

QAction* action(MainWindow& window, const char* name)
{
    return child<QAction>(window, name);
}

// Moves one slider of a region page with a key, a single step to the right by default.
void stepSlider(MainWindow& window, const char* page, const char* row, const char* slider,
                Qt::Key key = Qt::Key_Right)
{
    auto* region = child<SpringSettingsWidget>(window, page);
    // The page is made current so its controls are shown. Left and right sliders need the split
    // view; the joined slider is used as it stands.
    child<QTabWidget>(window, "tabWidget")->setCurrentWidget(region);
    auto* setting = region->findChild<SettingWidget*>(row);
    if (QString(slider) != "joinedSettingWidget")
        setting->showSplitSettings();
    auto* handle = setting->findChild<QWidget*>(slider)->findChild<QSlider*>("slider");
    // One key press: Right moves one step and End jumps to the maximum. The rows below expect mass
    // 4.1 after a step and damping 100 after End.
    QTest::keyClick(handle, key);
}

QListWidget* debugFlagList(MainWindow& window)
{
    return child<QListWidget>(window, "debugFlagList");
}

// Clicks Update on the debug-flag page; returns whether the list came.
bool updateDebugFlags(MainWindow& window)
{
    child<QTabWidget>(window, "tabWidget")->setCurrentWidget(child(window, "debugFlagsTab"));
    QTest::mouseClick(child<QPushButton>(window, "updateButton"), Qt::LeftButton);
    // qWaitFor gives up after its default timeout and returns false, so a caller that ignores the
    // result goes on without a list.
    return QTest::qWaitFor([&] { return debugFlagList(window)->count() > 0; });
}

void toggleFlag(MainWindow& window, const QString& name)
{
    // value(0) gives null when no item matches exactly, so an unknown name toggles nothing.
    QListWidgetItem* item = debugFlagList(window)->findItems(name, Qt::MatchExactly).value(0);
    if (item)
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

using Trigger = std::function<void(MainWindow&)>;
// Whether the control that was used shows the state the user gave it.
using StateCheck = std::function<bool(MainWindow&)>;

Trigger click(const char* checkbox)
{
    // The factories capture only the object name; the control is looked up in the given window
    // when the row runs.
    return [checkbox](MainWindow& window) { QTest::mouseClick(child<QCheckBox>(window, checkbox), Qt::LeftButton); };
}

Trigger trigger(const char* name)
{
    return [name](MainWindow& window) { action(window, name)->trigger(); };
}

QByteArray quoted(const QString& path)
{
    // Paths are sent UTF-8 encoded in double quotes, since both Files folders have a blank in
    // their names.
    return '"' + path.toUtf8() + '"';
}

} // namespace

// Declared as metatypes so QTest can carry them in data columns.
Q_DECLARE_METATYPE(Trigger)
Q_DECLARE_METATYPE(StateCheck)

class CatalogueTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sendsExactCommands_data();
    void sendsExactCommands();
    void springValuesAreFormatted_data();
    void springValuesAreFormatted();
    void refusedWhilePending_data();
    void refusedWhilePending();
    void copyLogToClipboard();
    void debugFlagsAreListed();
    void aboutBox();
    void startTheSimsWithoutExecutable();
    void menusAndGeneralTab();
    void tabsTakeMostOfTheWidth();
    void quitClosesTheWindow();
    void destroyingWithTypedValueSendsNothing();
    void untouchedEditsSendNothing();
    void typedValuesAreSentAsShown_data();
    void typedValuesAreSentAsShown();

private:
    std::unique_ptr<FakeCommandServer> server;
    std::unique_ptr<MainWindow> window;
};

void CatalogueTest::initTestCase()
{
    // Every test needs the port free: the window connects to whatever listens there.
    const QString unavailable = FakeCommandServer::portUnavailable("the tests");
    // QFAIL in initTestCase stops every test of the run, not just one.
    if (!unavailable.isEmpty())
        QFAIL(qPrintable(unavailable));
}

void CatalogueTest::init()
{
    // A new server for each test, so received bytes and answers never carry over; the settings and
    // debug-flag fetches get canned JSON.
    server = std::make_unique<FakeCommandServer>();
    server->setAnswer("printSettings json", {FakeCommandServer::frame(FakeCommandServer::settingsJson())});
    server->setAnswer("listDebugFlags json", {FakeCommandServer::frame(FakeCommandServer::debugFlagsJson())});
    answerEveryCommand(*server);
}

void CatalogueTest::cleanup()
{
    // The window is destroyed first, while the server it is connected to still exists.
    window.reset();
    server.reset();
}

void CatalogueTest::sendsExactCommands_data()
{
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<QList<QByteArray>>("commands"); // after the settings request of the connection
    QTest::addColumn<QStringList>("boxes");

    // The fake server's settings: logo and balls physics off, speeds 0 1 1 0.
    QTest::newRow("startCommandServerCheckbox")
        << click("startCommandServerCheckbox") << QList<QByteArray>{"setGeneralSetting startCommandServer false"}
        << QStringList{COMMAND_SERVER_BOX};
    QTest::newRow("startSimulationServerCheckbox")
        << click("startSimulationServerCheckbox")
        << QList<QByteArray>{"setGeneralSetting startSimulationServer false"} << QStringList{RESTART_BOX};
    // showLogo starts off, so one click turns it on and sends true without a box; the balls row
    // below behaves the same way.
    QTest::newRow("showLogoCheckbox") << click("showLogoCheckbox")
                                      << QList<QByteArray>{"setGeneralSetting showLogoAtStartup true"}
                                      << QStringList{};
    QTest::newRow("enableBreastPhysicsCheckbox")
        << click("enableBreastPhysicsCheckbox") << QList<QByteArray>{"setGeneralSetting enableBreastPhysics false"}
        << QStringList{NEW_THINGS_BOX};
    QTest::newRow("enableFemaleButtPhysicsCheckbox")
        << click("enableFemaleButtPhysicsCheckbox")
        << QList<QByteArray>{"setGeneralSetting enableFemaleButtPhysics false"} << QStringList{NEW_THINGS_BOX};
    QTest::newRow("enableMaleButtPhysicsCheckbox")
        << click("enableMaleButtPhysicsCheckbox")
        << QList<QByteArray>{"setGeneralSetting enableMaleButtPhysics false"} << QStringList{NEW_THINGS_BOX};
    QTest::newRow("enableBallsPhysicsCheckbox")
        << click("enableBallsPhysicsCheckbox") << QList<QByteArray>{"setGeneralSetting enableBallsPhysics true"}
        << QStringList{NEW_THINGS_BOX};
    // A click flips its own speed's bit in the starting set 0 1 1 0: Paused0 gives 1 1 1 0 and
    // Fastest3 gives 0 1 1 1.
    QTest::newRow("simulateSpeedPaused0") << click("simulateSpeedPaused0")
                                          << QList<QByteArray>{"setEnabledSpeeds 1 1 1 0"} << QStringList{};
    QTest::newRow("simulateSpeedNormal1") << click("simulateSpeedNormal1")
                                          << QList<QByteArray>{"setEnabledSpeeds 0 0 1 0"} << QStringList{};
    QTest::newRow("simulateSpeedFaster2") << click("simulateSpeedFaster2")
                                          << QList<QByteArray>{"setEnabledSpeeds 0 1 0 0"} << QStringList{};
    QTest::newRow("simulateSpeedFastest3") << click("simulateSpeedFastest3")
                                           << QList<QByteArray>{"setEnabledSpeeds 0 1 1 1"} << QStringList{};

    // A slider sends its new value in the setSpringValue command for its region and variable.
    QTest::newRow("breasts slider") << Trigger([](MainWindow& window) {
        stepSlider(window, "breastSettingsTab", "massSetting", "joinedSettingWidget");
    }) << QList<QByteArray>{"setSpringValue breasts mass 4.1"} << QStringList{};
    QTest::newRow("female butt left slider") << Trigger([](MainWindow& window) {
        stepSlider(window, "femaleButtSettingsTab", "springKSetting", "leftSettingWidget");
    }) << QList<QByteArray>{"setSpringValue lfbutt springK 820"} << QStringList{};
    QTest::newRow("male butt right slider") << Trigger([](MainWindow& window) {
        stepSlider(window, "maleButtSettingsTab", "dampingSetting", "rightSettingWidget", Qt::Key_End);
    }) << QList<QByteArray>{"setSpringValue rmbutt damping 100"} << QStringList{};
    QTest::newRow("balls right slider") << Trigger([](MainWindow& window) {
        stepSlider(window, "ballsSettingsTab", "massSetting", "rightSettingWidget");
    }) << QList<QByteArray>{"setSpringValue rball mass 0.7"} << QStringList{};

    // Reconnecting while connected sends nothing and only shows a box.
    QTest::newRow("Reconnect while connected")
        << trigger("actionReconnect") << QList<QByteArray>{}
        << QStringList{box("Already Connected", "No need to reconnect. We're already connected.")};
    QTest::newRow("Save Current Settings") << trigger("actionSaveSettings") << QList<QByteArray>{"saveSettings"}
                                           << QStringList{};
    QTest::newRow("Reload Settings") << trigger("actionReloadSettings")
                                     << QList<QByteArray>{"printSettings json"} << QStringList{};
    // The answered dialog sends the quoted path and then fetches the settings again; the cancelled
    // rows send nothing.
    QTest::newRow("Load Settings File...") << Trigger([](MainWindow& window) {
        AnswerFileDialog answer(files().settingsFile);
        action(window, "actionLoadSettingsFile")->trigger();
    }) << QList<QByteArray>{"loadSettingsFile " + quoted(files().settingsFile), "printSettings json"}
                                           << QStringList{};
    QTest::newRow("Load Settings File... cancelled") << Trigger([](MainWindow& window) {
        AnswerFileDialog cancel({});
        action(window, "actionLoadSettingsFile")->trigger();
    }) << QList<QByteArray>{} << QStringList{};
    QTest::newRow("Start the Sims 4... while connected")
        << trigger("actionStartTheSims") << QList<QByteArray>{} << QStringList{NO_EXECUTABLE_BOX};
    QTest::newRow("Copy Log to Clipboard") << trigger("actionCopyLogToClipboard") << QList<QByteArray>{"printLog"}
                                           << QStringList{LOG_COPIED_BOX};
    // A checkable action sends true on its first trigger and false on its second.
    QTest::newRow("Pause Simulators twice") << Trigger([](MainWindow& window) {
        action(window, "actionPauseSimulators")->trigger();
        action(window, "actionPauseSimulators")->trigger();
    }) << QList<QByteArray>{"setEnabled true", "setEnabled false"} << QStringList{};
    QTest::newRow("Halt Sims 4 twice") << Trigger([](MainWindow& window) {
        action(window, "actionHaltSims4")->trigger();
        action(window, "actionHaltSims4")->trigger();
    }) << QList<QByteArray>{"setHalted true", "setHalted false"} << QStringList{};
    // Each of these actions sends one fixed command and shows no box.
    const std::pair<const char*, QByteArray> fixed[] = {
        {"actionTestX", "test x"},
        {"actionTestY", "test y"},
        {"actionTestZ", "test z"},
        {"actionTestAngular", "testAngular"},
        {"actionPrintSettings", "printSettings"},
        {"actionPrintVersion", "version"},
        {"actionPrintFramerate", "printFPS"},
        {"actionListCommands", "listCommands"},
        {"actionForceQuit", "forceQuit"},
        {"actionShowLogo", "showLogo"},
        {"actionReloadDynamicLib", "reloadDynamicLib"},
    };
    for (const auto& [name, command] : fixed)
        QTest::newRow(name) << trigger(name) << QList<QByteArray>{command} << QStringList{};
    // Reset is followed by a settings fetch.
    QTest::newRow("Reset") << trigger("actionReset") << QList<QByteArray>{"reset", "printSettings json"}
                           << QStringList{};
    QTest::newRow("Dump Sim Buffers...") << Trigger([](MainWindow& window) {
        AnswerFileDialog answer(files().dumpDirectory);
        action(window, "actionDumpSimBuffers")->trigger();
    }) << QList<QByteArray>{"dumpSimMeshes " + quoted(files().dumpDirectory)} << QStringList{};
    QTest::newRow("Dump Sim Buffers... cancelled") << Trigger([](MainWindow& window) {
        AnswerFileDialog cancel({});
        action(window, "actionDumpSimBuffers")->trigger();
    }) << QList<QByteArray>{} << QStringList{};

    QTest::newRow("debug flags Update") << Trigger([](MainWindow& window) { updateDebugFlags(window); })
                                        << QList<QByteArray>{"listDebugFlags json"} << QStringList{};
    // The expected list ends with the fetch that follows setDebugFlag; the refused toggle adds
    // only the one box.
    QTest::newRow("debug flag toggled") << Trigger([](MainWindow& window) {
        updateDebugFlags(window);
        toggleFlag(window, "drawColliders");
        toggleFlag(window, "logCommands"); // refused: the first toggle's answer is still awaited
    }) << QList<QByteArray>{"listDebugFlags json", "setDebugFlag drawColliders true", "listDebugFlags json"}
                                        << QStringList{REFUSED_BOX};
}

void CatalogueTest::sendsExactCommands()
{
    QFETCH(Trigger, trigger);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QStringList, boxes);

    // The closer is made after connecting, just before the trigger runs.
    window = openConnectedWindow(*server);
    QVERIFY(window);
    MessageBoxCloser closer;
    trigger(*window);

    // Passing 19 as the length keeps the NUL: "printSettings json" has 18 characters. Each
    // expected command is then appended with its own NUL.
    QByteArray bytes("printSettings json\0", 19);
    for (const QByteArray& command : commands)
        bytes += command + '\0';
    // QTRY_COMPARE waits until the bytes match. The second comparison, 150 ms later, shows that
    // nothing more was sent.
    QTRY_COMPARE(server->receivedBytes(), bytes);
    QTest::qWait(150); // nothing more follows
    QCOMPARE(server->receivedBytes(), bytes);
    QCOMPARE(shownBoxes(closer), boxes);
}

void CatalogueTest::springValuesAreFormatted_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<float>("value");
    QTest::addColumn<QByteArray>("command");

    // The expected strings use six significant digits in general notation: 1234567 becomes
    // 1.23457e+06, 0.00001 becomes 1e-05, and 4 loses its decimals.
    QTest::newRow("gravity") << QByteArray("breasts") << QByteArray("gravity") << 9.80665f
                             << QByteArray("setSpringValue breasts gravity 9.80665");
    QTest::newRow("negative") << QByteArray("lball") << QByteArray("minX") << -0.5f
                              << QByteArray("setSpringValue lball minX -0.5");
    QTest::newRow("small") << QByteArray("rbreast") << QByteArray("mass") << 0.00001f
                           << QByteArray("setSpringValue rbreast mass 1e-05");
    QTest::newRow("large") << QByteArray("mbutt") << QByteArray("springK") << 1234567.0f
                           << QByteArray("setSpringValue mbutt springK 1.23457e+06");
    QTest::newRow("whole") << QByteArray("rmbutt") << QByteArray("angSpringK") << 4.0f
                           << QByteArray("setSpringValue rmbutt angSpringK 4");
}

void CatalogueTest::springValuesAreFormatted()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, variable);
    QFETCH(float, value);
    QFETCH(QByteArray, command);

    window = openConnectedWindow(*server);
    QVERIFY(window);
    // Calls the handler directly, without going through the widgets. The second command, after the
    // settings request, is the one checked.
    window->onSetSpringSetting(target.constData(), variable.constData(), value);
    QTRY_COMPARE(server->commands().size(), 2);
    QCOMPARE(server->commands().last(), command);
}

void CatalogueTest::refusedWhilePending_data()
{
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<StateCheck>("keptNewState");

    // For rows whose trigger changes no control.
    const StateCheck nothingToKeep = [](MainWindow&) { return true; };
    // The click unchecks the box and raises the notice before the refusal; the check is that the
    // box stays unchecked.
    QTest::newRow("general setting: notice, then refusal")
        << click("enableBreastPhysicsCheckbox") << QStringList{NEW_THINGS_BOX, REFUSED_BOX}
        << StateCheck([](MainWindow& window) { return !child<QCheckBox>(window, "enableBreastPhysicsCheckbox")->isChecked(); });
    QTest::newRow("speed") << click("simulateSpeedFastest3") << QStringList{REFUSED_BOX}
                           << StateCheck([](MainWindow& window) {
                                  return child<QCheckBox>(window, "simulateSpeedFastest3")->isChecked();
                              });
    QTest::newRow("Pause Simulators") << trigger("actionPauseSimulators") << QStringList{REFUSED_BOX}
                                      << StateCheck([](MainWindow& window) {
                                             return action(window, "actionPauseSimulators")->isChecked();
                                         });
    QTest::newRow("slider") << Trigger([](MainWindow& window) {
        stepSlider(window, "breastSettingsTab", "massSetting", "joinedSettingWidget");
    }) << QStringList{REFUSED_BOX}
                            << StateCheck([](MainWindow& window) {
                                   // The edit keeps the 4.1 the step moved it to, even though
                                   // nothing was sent.
                                   return child(window, "breastSettingsTab")
                                              ->findChild<QWidget*>("massSetting")
                                              ->findChild<QLineEdit*>("settingEdit")
                                              ->text()
                                          == "4.1";
                               });
    // Reset is refused, and so is its following fetch.
    QTest::newRow("Reset, without its fetch") << trigger("actionReset") << QStringList{REFUSED_BOX} << nothingToKeep;
    // The clipboard keeps the text set before the trigger, so the refusal comes before any copy or
    // notice.
    QTest::newRow("Copy Log to Clipboard, without notice")
        << trigger("actionCopyLogToClipboard") << QStringList{REFUSED_BOX}
        << StateCheck([](MainWindow&) { return QGuiApplication::clipboard()->text() == "before"; });
    QTest::newRow("Load Settings File...") << Trigger([](MainWindow& window) {
        AnswerFileDialog answer(files().settingsFile);
        action(window, "actionLoadSettingsFile")->trigger();
    }) << QStringList{REFUSED_BOX} << nothingToKeep;
    QTest::newRow("debug flags Update") << Trigger([](MainWindow& window) {
        QTest::mouseClick(child<QPushButton>(window, "updateButton"), Qt::LeftButton);
    }) << QStringList{REFUSED_BOX} << nothingToKeep;
}

void CatalogueTest::refusedWhilePending()
{
    QFETCH(Trigger, trigger);
    QFETCH(QStringList, boxes);
    QFETCH(StateCheck, keptNewState);

    // An empty answer list means the server never replies to silent, so the window waits for that
    // reply for the rest of the test.
    server->setAnswer("silent", {}); // never answered
    window = openConnectedWindow(*server);
    QVERIFY(window);
    QGuiApplication::clipboard()->setText("before");
    window->sendCommand("silent", [](const QString&) {});
    // Waits until silent has arrived; with the settings request that makes two commands.
    QTRY_COMPARE(server->commands().size(), 2);

    MessageBoxCloser closer;
    trigger(*window);
    QCOMPARE(shownBoxes(closer), boxes);
    QVERIFY(keptNewState(*window));
    QTest::qWait(100);
    // After 100 ms only the two commands have arrived: 19 bytes for printSettings json with its
    // NUL plus 7 for silent with its NUL make 26.
    QCOMPARE(server->receivedBytes(), QByteArray("printSettings json\0silent\0", 26));
}

void CatalogueTest::copyLogToClipboard()
{
    // The log holds markup characters, an ampersand and multi-byte UTF-8, so the clipboard check
    // shows they arrive unescaped and decoded.
    const QByteArray log = "line one\n<b>line two</b> & \xC3\xA9\n";
    server->setAnswer("printLog", {FakeCommandServer::frame(log)});
    window = openConnectedWindow(*server);
    QVERIFY(window);
    QGuiApplication::clipboard()->setText("before");

    MessageBoxCloser closer;
    action(*window, "actionCopyLogToClipboard")->trigger();
    QTRY_COMPARE(shownBoxes(closer), QStringList{LOG_COPIED_BOX});
    // The whole log without the line break before the terminator, as the console shows it.
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8(log));
    QCOMPARE(lastConsoleParagraph(*window), QString());
}

void CatalogueTest::debugFlagsAreListed()
{
    window = openConnectedWindow(*server);
    QVERIFY(window);
    QVERIFY(updateDebugFlags(*window));
    // The canned list has five flags.
    QCOMPARE(lastConsoleParagraph(*window), QString("Debug flags parsed without error."));
    QCOMPARE(debugFlagList(*window)->count(), 5);

    // A toggle sends the flag, and the list is rebuilt from the mod's answer to the fetch after it.
    server->setAnswer("listDebugFlags json", {FakeCommandServer::frame("{\"drawColliders\": 1, \"\xC3\xA9t\xC3\xA9\": 1}")});
    toggleFlag(*window, "drawColliders");
    // The rebuilt list holds the two flags of the new reply. Its second item, a non-ASCII name,
    // must arrive decoded from UTF-8 and checked because its value is 1.
    QTRY_COMPARE(debugFlagList(*window)->count(), 2);
    QCOMPARE(debugFlagList(*window)->item(1)->text(), QString::fromUtf8("\xC3\xA9t\xC3\xA9"));
    QCOMPARE(debugFlagList(*window)->item(1)->checkState(), Qt::Checked);
    // mid(1) drops the connection's settings request.
    QCOMPARE(server->commands().mid(1), (QList<QByteArray>{"listDebugFlags json", "setDebugFlag drawColliders true",
                                                           "listDebugFlags json"}));

    // A reply that is not JSON is reported with its parser's text, escaped.
    server->setAnswer("listDebugFlags json", {FakeCommandServer::frame("<b>oops</b>")});
    // A reply that fails to parse leaves the list empty.
    updateDebugFlags(*window);
    QTRY_VERIFY(lastConsoleParagraph(*window).startsWith("Error parsing debug flags "));
    QCOMPARE(debugFlagList(*window)->count(), 0);
}

void CatalogueTest::aboutBox()
{
    // A window without a server is enough for the About box.
    MainWindow window;
    MessageBoxCloser closer;
    action(window, "actionAboutKOVATavrin")->trigger();
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes.at(0).title, QString("KOVA Tavrin v0.3.4"));
    const QRegularExpression text(
        "^<h1>KOVA Tavrin v0\\.3\\.4 by ZALD</h1>\n<h3>Built on [A-Z][a-z]{2} \\d\\d \\d{4}</h3>\n"
        "<p>KOVA Tavrin allows you to change the settings and send other commands to the KOVA \\(KOVA\\) mod at "
        "runtime\\.</p><p>KOVA needs to be correctly installed and the Sims 4 needs to be running for the Tavrin "
        "to work\\.</p><p>[^<]*<a href=\"https://kova-tools\\.example\\.org\">[^<]*</a>\\.</p>$");
    QVERIFY2(text.match(closer.boxes.at(0).text).hasMatch(), qPrintable(closer.boxes.at(0).text));
    // __DATE__ pads a day below ten with a space; replace turns that into " 0", the form the box's
    // build line shows.
    QVERIFY(closer.boxes.at(0).text.contains(QStringLiteral(__DATE__).replace("  ", " 0")));
}

void CatalogueTest::startTheSimsWithoutExecutable()
{
    MainWindow window; // no server
    // Counts the console's connection failures; constructing the window makes the first.
    const auto attempts = [&] { return consoleParagraphs(window).count(UNABLE); };
    QCOMPARE(attempts(), 1);

    int attemptsWhileBoxOpen = -1;
    // The callback runs while the box is open and records one failure at that moment. After the
    // box closes there are two, so the retry comes after the box.
    MessageBoxCloser closer([&] { attemptsWhileBoxOpen = attempts(); });
    action(window, "actionStartTheSims")->trigger();
    QCOMPARE(shownBoxes(closer), QStringList{NO_EXECUTABLE_BOX});
    QCOMPARE(attemptsWhileBoxOpen, 1);
    QCOMPARE(attempts(), 2);
    QCOMPARE(lastConsoleParagraph(window), UNABLE);
}

void CatalogueTest::menusAndGeneralTab()
{
    MainWindow window;
    // Lists a menu's entry texts, with each separator as "--".
    const auto entries = [&](const char* menu) {
        QStringList texts;
        for (QAction* entry : child<QMenu>(window, menu)->actions())
            texts << (entry->isSeparator() ? "--" : entry->text());
        return texts;
    };
    QCOMPARE(entries("menuGeneral"), (QStringList{"Reconnect", "Save Current Settings", "Reload Settings",
                                                  "Load Settings File...", "Start the Sims 4...",
                                                  "Copy Log to Clipboard", "Quit"}));
    QCOMPARE(entries("menuCommands"),
             (QStringList{"Pause Simulators", "Halt Sims 4", "--", "Testing", "Information", "Misc."}));
    QCOMPARE(entries("menuCommandsTestingGroup"),
             (QStringList{"Test Linear X", "Test Linear Y", "Test Linear Z", "Test Angular"}));
    QCOMPARE(entries("menuInformationGroup"),
             (QStringList{"Print Settings", "Print Version", "Print Framerate", "List Commands"}));
    QCOMPARE(entries("menuMiscGroup"), (QStringList{"Force Quit", "Reset", "Show Logo", "Dump Sim Buffers...",
                                                    "Reload Dynamic Lib"}));
    QCOMPARE(entries("menuHelp"), QStringList{"About KOVA Tavrin..."});

    QStringList withStatusTips;
    QStringList checkable;
    // Every object whose name starts with action is collected, and both lists are sorted so
    // creation order does not matter.
    for (QAction* entry : window.findChildren<QAction*>(QRegularExpression("^action"))) {
        if (!entry->statusTip().isEmpty())
            withStatusTips << entry->objectName() + ": " + entry->statusTip();
        if (entry->isCheckable())
            checkable << entry->objectName() + (entry->isChecked() ? " checked" : "");
    }
    withStatusTips.sort();
    checkable.sort();
    QCOMPARE(withStatusTips, (QStringList{"actionTestAngular: Tests out the angular physics.",
                                          "actionTestX: Tests linear physics on the X axis.",
                                          "actionTestY: Tests linear physics on the Y axis.",
                                          "actionTestZ: Tests linear physics on the Z axis."}));
    // Only these two actions are checkable, and neither starts checked.
    QCOMPARE(checkable, (QStringList{"actionHaltSims4", "actionPauseSimulators"}));

    auto* tabs = child<QTabWidget>(window, "tabWidget");
    QStringList pages;
    for (int i = 0; i < tabs->count(); ++i)
        pages << tabs->widget(i)->objectName() + " " + tabs->tabText(i);
    QCOMPARE(pages, (QStringList{"generalSettingsTab General", "breastSettingsTab Breasts",
                                 "femaleButtSettingsTab Female Butt", "maleButtSettingsTab Male Butt",
                                 "ballsSettingsTab Balls", "debugFlagsTab Debug Flags"}));
    QCOMPARE(tabs->currentIndex(), 0);

    // The General tab's cells: name, text and state at start, or the rule; row 3, column 1 is empty.
    auto* grid = qobject_cast<QGridLayout*>(child(window, "generalSettingsTab")->layout());
    QVERIFY(grid);
    QCOMPARE(grid->objectName(), QString("gridLayout"));
    // Names a cell: "empty" with no item, a check box's name with its state, another widget's
    // name, or "spacer" for an item without a widget.
    const auto cell = [&](int row, int column) -> QString {
        QLayoutItem* item = grid->itemAtPosition(row, column);
        if (!item)
            return "empty";
        if (auto* box = qobject_cast<QCheckBox*>(item->widget()))
            return box->objectName() + (box->isChecked() ? " checked" : "");
        return item->widget() ? item->widget()->objectName() : "spacer";
    };
    QStringList cells;
    // Nine rows of two columns each.
    for (int row = 0; row < 9; ++row)
        cells << cell(row, 0) + ", " + cell(row, 1);
    QCOMPARE(cells, (QStringList{
                        "startCommandServerCheckbox checked, startSimulationServerCheckbox checked",
                        "showLogoCheckbox checked, enableBreastPhysicsCheckbox checked",
                        "enableFemaleButtPhysicsCheckbox checked, enableMaleButtPhysicsCheckbox checked",
                        "enableBallsPhysicsCheckbox checked, empty",
                        "line, line",
                        "simulateSpeedPaused0, simulateSpeedNormal1",
                        "simulateSpeedFaster2, simulateSpeedFastest3",
                        "speedGroup, empty",
                        "spacer, spacer",
                    }));
}

void CatalogueTest::tabsTakeMostOfTheWidth()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QList<int> sizes = child<QSplitter>(window, "splitter")->sizes();
    QCOMPARE(sizes.size(), 2);
    // Four fifths for the tabs, one for the console, as the stretch factors say.
    QVERIFY2(qAbs(sizes.at(0) - 4 * sizes.at(1)) <= 5, qPrintable(QString("%1 : %2").arg(sizes.at(0)).arg(sizes.at(1))));
}

void CatalogueTest::quitClosesTheWindow()
{
    MainWindow window;
    window.show();
    action(window, "actionQuit")->trigger();
    // Quit hides the window at once; no event processing is needed before the check.
    QVERIFY(!window.isVisible());
}

void CatalogueTest::destroyingWithTypedValueSendsNothing()
{
    // Destroying a shown window takes the focus from an edit holding a typed value, which
    // applies the value while the window is half destroyed: nothing may be sent or shown.
    window = openConnectedWindow(*server);
    QVERIFY(window);
    child<QTabWidget>(*window, "tabWidget")->setCurrentWidget(child(*window, "breastSettingsTab"));
    auto* edit = child(*window, "breastSettingsTab")
                     ->findChild<QWidget*>("massSetting")
                     ->findChild<QWidget*>("joinedSettingWidget")
                     ->findChild<QLineEdit*>("settingEdit");
    edit->setFocus();
    // Focus arrives through the event loop, so the test waits for it before setting the text.
    QVERIFY(QTest::qWaitFor([&] { return edit->hasFocus(); }));
    edit->setText("5");
    edit->setModified(true); // as typing leaves it

    MessageBoxCloser closer;
    window.reset();
    // Gives anything queued 100 ms before checking that only the connection's request arrived.
    QTest::qWait(100);
    QCOMPARE(shownBoxes(closer), QStringList{});
    QCOMPARE(server->commands(), QList<QByteArray>{"printSettings json"});
}

// Entering and leaving every slider's edit of every region page without typing sends nothing;
// each slider stands where its edit's value is.
void CatalogueTest::untouchedEditsSendNothing()
{
    window = openConnectedWindow(*server);
    QVERIFY(window);
    // The window must be active for setFocus and Tab to move keyboard focus.
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    MessageBoxCloser closer;

    QStringList disagreeing;
    int edits = 0;
    for (const char* page : {"breastSettingsTab", "femaleButtSettingsTab", "maleButtSettingsTab", "ballsSettingsTab"}) {
        auto* region = child<SpringSettingsWidget>(*window, page);
        child<QTabWidget>(*window, "tabWidget")->setCurrentWidget(region);
        for (SettingWidget* setting : region->findChildren<SettingWidget*>()) {
            for (const char* slider : {"leftSettingWidget", "rightSettingWidget", "joinedSettingWidget"}) {
                if (QString(slider) == "joinedSettingWidget")
                    setting->showJoinedSetting();
                else
                    setting->showSplitSettings();
                auto* row = setting->findChild<QWidget*>(slider);
                auto* edit = row->findChild<QLineEdit*>("settingEdit");
                const int position = row->findChild<QSlider*>("slider")->value();
                // Sliders hold thousandths of the edit's value, so "4.1" must stand at 4100.
                if (position != qRound(edit->text().toDouble() * 1000))
                    disagreeing << QString("%1 %2 %3: %4 at %5")
                                       .arg(page, setting->objectName(), slider, edit->text())
                                       .arg(position);
                edit->setFocus(Qt::MouseFocusReason);
                QVERIFY(edit->hasFocus());
                // Tab leaves the edit as a user would, which is the moment an edited value would
                // be applied.
                QTest::keyClick(edit, Qt::Key_Tab);
                QVERIFY(!edit->hasFocus());
                ++edits;
            }
        }
    }
    // Four pages of thirteen settings with three sliders each make 156 edits.
    QCOMPARE(edits, 4 * 13 * 3);
    QTest::qWait(150);
    QCOMPARE(server->commands(), QList<QByteArray>{"printSettings json"});
    QCOMPARE(shownBoxes(closer), QStringList{});
    QCOMPARE(disagreeing, QStringList());
}

// A typed value goes out as the edit then shows it, also beyond the slider's reach. Set sends
// it twice when it moves the slider: once as the slider moves, once for the button.
void CatalogueTest::typedValuesAreSentAsShown_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("how"); // Set, Return, or Tab to leave the edit
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("sent");

    // 1e30 is shown as 2e+06, and 4.5678 as 4.568.
    QTest::newRow("Set 1e30") << "1e30" << "Set" << "2e+06" << 2;
    QTest::newRow("Set -1e30") << "-1e30" << "Set" << "-2e+06" << 2;
    QTest::newRow("Return 99999999") << "99999999" << "Return" << "2e+06" << 1;
    QTest::newRow("Return -1e30") << "-1e30" << "Return" << "-2e+06" << 1;
    QTest::newRow("leaving 1e30") << "1e30" << "Tab" << "2e+06" << 1;
    QTest::newRow("Return 2000000.4") << "2000000.4" << "Return" << "2e+06" << 1;
    QTest::newRow("Return 4.5678") << "4.5678" << "Return" << "4.568" << 1;
}

void CatalogueTest::typedValuesAreSentAsShown()
{
    QFETCH(QString, typed);
    QFETCH(QString, how);
    QFETCH(QString, shown);
    QFETCH(int, sent);

    window = openConnectedWindow(*server);
    QVERIFY(window);
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    child<QTabWidget>(*window, "tabWidget")->setCurrentWidget(child(*window, "breastSettingsTab"));
    auto* row = child(*window, "breastSettingsTab")
                    ->findChild<QWidget*>("massSetting")
                    ->findChild<QWidget*>("joinedSettingWidget");
    auto* edit = row->findChild<QLineEdit*>("settingEdit");
    MessageBoxCloser closer;

    // The click focuses the edit, and Ctrl+A selects its text so the typed value replaces it.
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, typed);
    if (how == "Set")
        QTest::mouseClick(row->findChild<QPushButton*>("setButton"), Qt::LeftButton);
    else
        QTest::keyClick(edit, how == "Return" ? Qt::Key_Return : Qt::Key_Tab);

    // 1 + sent counts the connection's settings request as well.
    QTRY_COMPARE(server->commands().size(), 1 + sent);
    QTest::qWait(150); // nothing more follows
    QCOMPARE(edit->text(), shown);
    QList<QByteArray> commands{"printSettings json"};
    // Each expected command carries the edit's final text, so what was sent must match what is
    // shown.
    for (int i = 0; i < sent; ++i)
        commands << "setSpringValue breasts mass " + edit->text().toUtf8();
    QCOMPARE(server->commands(), commands);
    QCOMPARE(shownBoxes(closer), QStringList{});
}

// QTEST_MAIN provides main with an application object; the moc include is needed because
// CatalogueTest's Q_OBJECT class is declared in this file.
QTEST_MAIN(CatalogueTest)
#include "CatalogueTest.moc"
