#include "MainWindow.h"

#include "ui_MainWindow.h"

#include "ParseError.h"

#include "KOVAInstall/Util.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMessageBox>
#include <QProcess>

#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

using Form = Ui_MainWindow;

// The general-setting checkboxes: what each sends, and which notice comes first.
struct GeneralSetting
{
    QCheckBox* Form::*box;
    const char* key; // also the checkbox's member in the settings reply, default true
    GeneralSettingWarning warning;
};

const GeneralSetting GENERAL_SETTINGS[] = {
    {&Form::startCommandServerCheckbox, "startCommandServer", RESTART_REQUIRED_COMMAND_SERVER},
    {&Form::startSimulationServerCheckbox, "startSimulationServer", RESTART_REQUIRED},
    {&Form::showLogoCheckbox, "showLogoAtStartup", NO_WARNING},
    {&Form::enableBreastPhysicsCheckbox, "enableBreastPhysics", NEW_THINGS_ONLY},
    {&Form::enableFemaleButtPhysicsCheckbox, "enableFemaleButtPhysics", NEW_THINGS_ONLY},
    {&Form::enableMaleButtPhysicsCheckbox, "enableMaleButtPhysics", NEW_THINGS_ONLY},
    {&Form::enableBallsPhysicsCheckbox, "enableBallsPhysics", NEW_THINGS_ONLY},
};

// The speed checkboxes, in the order their states are sent.
struct SpeedSetting
{
    QCheckBox* Form::*box;
    const char* key; // the checkbox's member in the settings reply
    bool replyDefault;
};

const SpeedSetting SPEED_SETTINGS[] = {
    {&Form::simulateSpeedPaused0, "simulateSpeedPaused0", false},
    {&Form::simulateSpeedNormal1, "simulateSpeedNormal1", true},
    {&Form::simulateSpeedFaster2, "simulateSpeedFaster2", false},
    {&Form::simulateSpeedFastest3, "simulateSpeedFastest3", false},
};

// The body regions: their pages, the targets their sliders send, and their two side
// objects in the settings reply (the dots belong to the member names).
struct Region
{
    SpringSettingsWidget* Form::*page;
    const char* target;
    const char* leftTarget;
    const char* rightTarget;
    const char* leftKey;
    const char* rightKey;
};

const Region REGIONS[] = {
    {&Form::breastSettingsTab, "breasts", "lbreast", "rbreast", "leftBreast", "rightBreast"},
    {&Form::femaleButtSettingsTab, "fbutt", "lfbutt", "rfbutt", "leftButt.female", "rightButt.female"},
    {&Form::maleButtSettingsTab, "mbutt", "lmbutt", "rmbutt", "leftButt.male", "rightButt.male"},
    {&Form::ballsSettingsTab, "balls", "lball", "rball", "leftBall", "rightBall"},
};

// Menu actions that send a fixed text and expect nothing back.
struct FixedCommand
{
    QAction* Form::*action;
    const char* command;
};

const FixedCommand FIXED_COMMANDS[] = {
    {&Form::actionSaveSettings, "saveSettings"},
    {&Form::actionTestX, "test x"},
    {&Form::actionTestY, "test y"},
    {&Form::actionTestZ, "test z"},
    {&Form::actionTestAngular, "testAngular"},
    {&Form::actionPrintVersion, "version"},
    {&Form::actionPrintSettings, "printSettings"},
    {&Form::actionListCommands, "listCommands"},
    {&Form::actionForceQuit, "forceQuit"},
    {&Form::actionShowLogo, "showLogo"},
    {&Form::actionPrintFramerate, "printFPS"},
    {&Form::actionReloadDynamicLib, "reloadDynamicLib"},
};

QString fromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

QString booleanWord(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Bytes the socket takes from the system ahead of the reader. Beyond them, what the server
// sends waits in the system's buffers rather than in the panel's memory.
constexpr qint64 READ_BUFFER_BYTES = 1024 * 1024;
// Longest piece of a line read at once.
constexpr int READ_PIECE_BYTES = 64 * 1024;
// Time the reader works before the event loop gets a turn, so that the window repaints and
// takes input while a burst of responses is worked off.
constexpr qint64 READ_SLICE_MS = 20;

constexpr char TERMINATOR[] = "EOF\n";
constexpr int TERMINATOR_LENGTH = int(sizeof TERMINATOR) - 1;

// The compiler's build date with its day in two digits, as in "Nov 06 2025".
QString buildDate()
{
    QString date = QStringLiteral(__DATE__);
    if (date.at(4) == QLatin1Char(' '))
        date[4] = QLatin1Char('0');
    return date;
}

} // namespace

void setCheckedSansSignals(QCheckBox* box, bool checked)
{
    const bool wasBlocked = box->blockSignals(true);
    box->setChecked(checked);
    box->blockSignals(wasBlocked);
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui_MainWindow)
{
    ui->setupUi(this);
    // QSplitter weighs the stretch factors by the widgets' size hints; share the width out
    // by the factors alone, so that the tabs get four fifths of it and the console one.
    ui->splitter->setSizes({ui->tabWidget->sizePolicy().horizontalStretch() * width(),
                            ui->console->sizePolicy().horizontalStretch() * width()});

    connect(ui->console, &CommandConsole::commandSend,
            [this](const QString& command) { sendCommand(command, nullptr); });

    for (const GeneralSetting& setting : GENERAL_SETTINGS) {
        connect(ui->*setting.box, &QAbstractButton::toggled, [this, setting](bool checked) {
            setGeneralSetting(QString::fromLatin1(setting.key), checked, setting.warning);
        });
    }
    for (const SpeedSetting& speed : SPEED_SETTINGS)
        connect(ui->*speed.box, &QAbstractButton::toggled, [this] { updateEnabledSpeeds(); });
    for (const Region& region : REGIONS)
        (ui->*region.page)->init(region.target, region.leftTarget, region.rightTarget);
    for (const Region& region : REGIONS) {
        connect(ui->*region.page, &SpringSettingsWidget::springVariableChanged, this,
                &MainWindow::onSetSpringSetting);
    }

    ui->console->printInfo(tr("Welcome to KOVA Tavrin!"));
    ui->console->printInfo(tr("Messages bolded like this one are informational and originate from KOVA Tavrin."));
    ui->console->printCommand(tr("Italicized messages, like this are the actual commands that KOVA Tavrin is sending to KOVA."));
    ui->console->printResponse(tr("Unformatted messages that look like this one are the responses received from the KOVA Command Server."));
    ui->console->printInfo(tr("Now attempting to connect to KOVA..."));

    ui->tabWidget->setEnabled(false);

    retryTimer.setSingleShot(true);
    retryTimer.setInterval(10000);
    retryTimer.setTimerType(Qt::CoarseTimer);
    connect(&retryTimer, &QTimer::timeout, [this] { connectToCommandServer(); });

    readContinuation.setSingleShot(true);
    readContinuation.setInterval(0);
    connect(&readContinuation, &QTimer::timeout, [this] { readCommandServerResponses(); });

    socket.setReadBufferSize(READ_BUFFER_BYTES);
    connect(&socket, &QAbstractSocket::connected, [this] { onConnected(); });
    connect(&socket, &QAbstractSocket::disconnected, [this] { onConnectionLost(); });

    connectToCommandServer();

    // Connected after the first attempt: its response is read from the event loop anyway.
    connect(&socket, &QIODevice::readyRead, [this] { readCommandServerResponses(); });

    connect(ui->actionReconnect, &QAction::triggered, [this] { reconnect(); });
    connect(ui->actionReloadSettings, &QAction::triggered, [this] { fetchSettings(); });
    connect(ui->actionLoadSettingsFile, &QAction::triggered, [this] { loadSettingsFile(); });
    connect(ui->actionStartTheSims, &QAction::triggered, [this] {
        startTheSims();
        connectToCommandServer();
    });
    connect(ui->actionCopyLogToClipboard, &QAction::triggered, [this] {
        sendCommand(QStringLiteral("printLog"), [this](const QString& log) { copyLogToClipboard(log); });
    });
    connect(ui->actionPauseSimulators, &QAction::triggered, [this](bool checked) {
        sendCommand(QStringLiteral("setEnabled ") + booleanWord(checked), nullptr);
    });
    connect(ui->actionHaltSims4, &QAction::triggered, [this](bool checked) {
        sendCommand(QStringLiteral("setHalted ") + booleanWord(checked), nullptr);
    });
    connect(ui->actionReset, &QAction::triggered, [this] {
        sendCommand(QStringLiteral("reset"), [this](const QString&) { fetchSettings(); });
    });
    connect(ui->actionDumpSimBuffers, &QAction::triggered, [this] { dumpSimBuffers(); });
    for (const FixedCommand& fixed : FIXED_COMMANDS) {
        connect(ui->*fixed.action, &QAction::triggered,
                [this, command = QString::fromLatin1(fixed.command)] { sendCommand(command, nullptr); });
    }

    connect(ui->debugFlagsTab, &DebugFlagWidget::onDebugFlagChanged, [this](const QString& name, bool enabled) {
        // The list is rebuilt from the mod's own state, whatever it answered.
        sendCommand(QStringLiteral("setDebugFlag ") + name + QLatin1Char(' ') + booleanWord(enabled),
                    [this](const QString&) { fetchDebugFlags(); });
    });
    connect(ui->debugFlagsTab, &DebugFlagWidget::onUpdateRequested, [this] { fetchDebugFlags(); });
}

MainWindow::~MainWindow()
{
    // Closing the connection while the window dies must not run the socket's handlers.
    socket.disconnect();
    // The base class hides a shown window after this body has run, which takes the focus
    // from a slider's edit and applies its typed text; that must not reach this window.
    for (const Region& region : REGIONS)
        (ui->*region.page)->disconnect(this);
    delete ui;
}

bool MainWindow::isConnected() const
{
    return socket.state() == QAbstractSocket::ConnectedState;
}

void MainWindow::connectToCommandServer()
{
    if (isConnected() || socket.state() == QAbstractSocket::ConnectingState)
        return;

    socket.connectToHost(QStringLiteral("127.0.0.1"), 8008, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    socket.waitForConnected(1000);

    if (!isConnected()) {
        ui->console->printInfo(tr("Unable to connect to KOVA. Trying again in 10 seconds."));
        // (Re)starting the one timer keeps a single retry chain however often this fails.
        retryTimer.start();
    }
}

void MainWindow::sendCommand(const QString& command, ResponseCallback callback)
{
    if (!isConnected()) {
        QMessageBox::critical(this, tr("Cannot Send Command"),
                              tr("KOVA Tavrin is not connected to KOVA. Please make sure KOVA is installed "
                                 "correctly and that the Sims 4 is running."));
        return;
    }
    if (pendingCallback) {
        QMessageBox::critical(this, tr("Cannot Send Command"),
                              tr("KOVA Tavrin is still waiting for the response from the last command sent to "
                                 "KOVA. The Sims 4 is probably loading at this time. Please give it a couple "
                                 "seconds."));
        return;
    }

    ui->console->printCommand(command);
    QByteArray request = command.toUtf8();
    request.append('\0');
    pendingCallback = std::move(callback);
    socket.write(request);
}

void MainWindow::fetchSettings()
{
    sendCommand(QStringLiteral("printSettings json"), [this](const QString& reply) { applySettings(reply); });
}

void MainWindow::applySettings(const QString& reply)
{
    QJsonParseError error;
    // The reply's JSON ends at a NUL character, if it holds one.
    const QJsonDocument settings =
        QJsonDocument::fromJson(reply.left(reply.indexOf(QChar::Null)).toUtf8(), &error);
    if (settings.isNull()) {
        ui->console->printInfo((tr("Error parsing settings data: ") + error.errorString()).toHtmlEscaped());
        return;
    }

    for (const GeneralSetting& setting : GENERAL_SETTINGS)
        setCheckedSansSignals(ui->*setting.box, settings[QLatin1String(setting.key)].toBool(true));
    for (const SpeedSetting& speed : SPEED_SETTINGS)
        setCheckedSansSignals(ui->*speed.box, settings[QLatin1String(speed.key)].toBool(speed.replyDefault));

    // A region whose side objects cannot be read keeps its values; the others still get theirs.
    bool allApplied = true;
    for (const Region& region : REGIONS) {
        SpringSettingsWidget* page = ui->*region.page;
        try {
            page->update(settings[QLatin1String(region.leftKey)].toObject(),
                         settings[QLatin1String(region.rightKey)].toObject());
        } catch (const std::runtime_error& failure) {
            allApplied = false;
            const QString title = ui->tabWidget->tabText(ui->tabWidget->indexOf(page));
            ui->console->printInfo(tr("Error parsing the %1 settings: %2. The %1 tab keeps its previous values.")
                                       .arg(title, QString::fromUtf8(failure.what()))
                                       .toHtmlEscaped());
        }
    }
    ui->console->printInfo(allApplied
                               ? tr("Settings parsed successfully. KOVA Tavrin's settings have been updated.")
                               : tr("KOVA Tavrin's other settings have been updated."));
}

void MainWindow::fetchDebugFlags()
{
    sendCommand(QStringLiteral("listDebugFlags json"), [this](const QString& reply) { applyDebugFlags(reply); });
}

void MainWindow::applyDebugFlags(const QString& reply)
{
    try {
        ui->debugFlagsTab->parse(reply);
        ui->console->printInfo(tr("Debug flags parsed without error."));
    } catch (const ParseError& error) {
        ui->console->printInfo(fromStd(toString("Error parsing debug flags ", error.what())).toHtmlEscaped());
    }
}

void MainWindow::setGeneralSetting(const QString& key, bool value, GeneralSettingWarning warning)
{
    const QString restartRequired =
        tr("This change might require you to save your settings file and restart the game.");
    switch (warning) {
    case RESTART_REQUIRED:
        QMessageBox::information(this, tr("Restart Might be Required"), restartRequired);
        break;
    case NEW_THINGS_ONLY:
        QMessageBox::information(this, tr("New Things Only"),
                                 tr("This setting change will only apply to new things. Existing things "
                                    "will remain as they were."));
        break;
    case RESTART_REQUIRED_COMMAND_SERVER:
        QMessageBox::information(this, tr("Restart Might be Required"),
                                 restartRequired + QStringLiteral("\n\n")
                                     + tr("Additionally, you should know that disabling the Command Server "
                                          "will prevent the KOVA Tavrin from functioning."));
        break;
    case NO_WARNING:
        break;
    }
    sendCommand(QStringLiteral("setGeneralSetting ") + key + QLatin1Char(' ') + booleanWord(value), nullptr);
}

void MainWindow::onSetSpringSetting(const char* target, const char* variable, float value)
{
    sendCommand(fromStd(toString("setSpringValue ", target, ' ', variable, ' ', value)), nullptr);
}

void MainWindow::updateEnabledSpeeds()
{
    sendCommand(fromStd(toString("setEnabledSpeeds ", ui->simulateSpeedPaused0->isChecked(), ' ',
                                 ui->simulateSpeedNormal1->isChecked(), ' ',
                                 ui->simulateSpeedFaster2->isChecked(), ' ',
                                 ui->simulateSpeedFastest3->isChecked())),
                nullptr);
}

void MainWindow::showAboutDialog()
{
    QMessageBox::information(
        this, tr("KOVA Tavrin v0.3.4"),
        tr("<h1>KOVA Tavrin v0.3.4 by ZALD</h1>\n<h3>Built on %1</h3>\n"
           "<p>KOVA Tavrin allows you to change the settings and send other commands to the KOVA (KOVA) mod "
           "at runtime.</p>"
           "<p>KOVA needs to be correctly installed and the Sims 4 needs to be running for the Tavrin to "
           "work.</p>"
           "<p>You can find ZALD and the latest news about KOVA at "
           "<a href=\"https://kova-tools.example.org\">https://kova-tools.example.org</a>.</p>")
            .arg(buildDate()));
}

void MainWindow::startTheSims()
{
    static const QFile TS4_EXES[] = {
        QDir::toNativeSeparators(QStringLiteral("C:/Program Files/EA Games/The Sims 4/Game/Bin/TS4_DX9_x64.exe")),
        QDir::toNativeSeparators(QStringLiteral(
            "C:/Program Files (x86)/Steam/steamapps/common/The Sims 4/Game/Bin/TS4_DX9_x64.exe")),
        QDir::toNativeSeparators(QStringLiteral("C:/Games/The Sims 4/Game/Bin/TS4_DX9_x64.exe")),
        QDir::toNativeSeparators(
            QStringLiteral("C:/Program Files (x86)/Origin Games/The Sims 4/Game/Bin/TS4_DX9_x64.exe")),
    };
    for (const QFile& executable : TS4_EXES) {
        if (executable.exists()) {
            QProcess::startDetached(executable.fileName(), {});
            return;
        }
    }
    QMessageBox::critical(this, tr("Unable to Determine Sims 4 Executable"),
                          tr("KOVA Tavrin was unable to determine your Sims 4 executable file. You will need to "
                             "start the Sims 4 manually. The Tavrin should connect eventually."));
}

void MainWindow::reconnect()
{
    if (isConnected()) {
        QMessageBox::information(this, tr("Already Connected"), tr("No need to reconnect. We're already connected."));
        return;
    }
    connectToCommandServer();
}

void MainWindow::loadSettingsFile()
{
    const QString file = QFileDialog::getOpenFileName(this, tr("Select Settings File to Load"), QStringLiteral(".ini"));
    if (file.isEmpty())
        return;
    // The mod's answer may report an error; its settings are fetched again either way.
    sendCommand(QStringLiteral("loadSettingsFile \"") + file + QLatin1Char('"'),
                [this](const QString&) { fetchSettings(); });
}

void MainWindow::dumpSimBuffers()
{
    const QString directory = QFileDialog::getExistingDirectory(this, tr("Select Sim Buffer Dump Directory"),
                                                                QStringLiteral("*"), QFileDialog::ShowDirsOnly);
    if (directory.isEmpty())
        return;
    sendCommand(QStringLiteral("dumpSimMeshes \"") + directory + QLatin1Char('"'), nullptr);
}

void MainWindow::copyLogToClipboard(const QString& log)
{
    QGuiApplication::clipboard()->setText(log);
    QMessageBox::information(this, tr("Log Copied to Clipboard"),
                             tr("KOVA's log has been copied to your clipboard. Please include this information "
                                "when reporting problems to ZALD. Thanks!"));
}

void MainWindow::onConnected()
{
    ui->console->printInfo(tr("Connection established with KOVA. Retrieving current settings..."));
    fetchSettings();
    ui->tabWidget->setEnabled(true);
    ui->menuCommands->setEnabled(true);
}

void MainWindow::onConnectionLost()
{
    // Whatever was received on the lost connection is dropped, also what a continuation
    // would have gone on with.
    readContinuation.stop();
    pendingCallback = nullptr;
    responseBuffer.clear();
    responseBytes = 0;
    lineBuffer.clear();
    skippingResponse = false;
    ui->tabWidget->setEnabled(false);
    ui->menuCommands->setEnabled(false);
    ui->console->printInfo(tr("Connection to KOVA lost. You can attempt to reconnect through the menu bar. "
                              "Click \"General\" then \"Reconnect\"."));
}

void MainWindow::readCommandServerResponses()
{
    // Bytes are taken from the socket line by line: what is not read yet waits there in
    // order, and a character, a line or the terminator may be split anywhere between
    // notifications. A pass works for READ_SLICE_MS at most. A pass that took bytes lets the
    // event loop run and goes on from the continuation, which also reads the bytes notified
    // meanwhile; a notification starts a pass only when none is due. On Windows the event
    // loop delivers posted events (timers, repaints, input) only once no system message
    // waits, and in a flood a socket notification always does.
    // A callback may run an event loop in which this is called again: that call does
    // nothing, and the running pass goes on with what arrived meanwhile.
    if (readingResponses || readContinuation.isActive())
        return;
    readingResponses = true;

    QElapsedTimer slice;
    slice.start();
    bool tookBytes = false;
    char piece[READ_PIECE_BYTES];
    while (isConnected() && socket.bytesAvailable() > 0 && !slice.hasExpired(READ_SLICE_MS)) {
        const qint64 length = socket.readLine(piece, sizeof piece);
        if (length <= 0)
            break;
        tookBytes = true;
        takeResponseBytes(piece, int(length));
    }
    if (tookBytes && isConnected())
        readContinuation.start();
    readingResponses = false;
}

void MainWindow::takeResponseBytes(const char* bytes, int length)
{
    const QByteArray terminator = QByteArray::fromRawData(TERMINATOR, TERMINATOR_LENGTH);
    const bool lineEnds = bytes[length - 1] == '\n';

    if (skippingResponse) {
        lineBuffer.append(bytes, qMin(length, TERMINATOR_LENGTH - lineBuffer.size()));
        if (lineEnds) {
            skippingResponse = lineBuffer != terminator;
            lineBuffer.clear();
        }
        return;
    }

    if (!lineEnds) {
        lineBuffer.append(bytes, length);
        // A line that may still turn out to be the terminator does not count yet.
        const qint64 held = responseBytes + lineBuffer.size();
        if (held > MAX_RESPONSE_BYTES && !terminator.startsWith(lineBuffer)) {
            // Only the line's first bytes are kept from here on.
            lineBuffer = lineBuffer.left(TERMINATOR_LENGTH);
            discardResponse(held);
        }
        return;
    }

    // A line that arrives whole is taken from the piece as it is.
    const char* line = bytes;
    int lineLength = length;
    if (!lineBuffer.isEmpty()) {
        lineBuffer.append(bytes, length);
        line = lineBuffer.constData();
        lineLength = lineBuffer.size();
    }
    if (lineLength == TERMINATOR_LENGTH && std::memcmp(line, TERMINATOR, TERMINATOR_LENGTH) == 0) {
        lineBuffer.clear();
        responseBytes = 0;
        if (responseBuffer.endsWith(QLatin1Char('\n')))
            responseBuffer.chop(1);
        handleCommandServerResponse();
        return;
    }
    responseBytes += lineLength;
    if (responseBytes > MAX_RESPONSE_BYTES) {
        lineBuffer.clear();
        discardResponse(responseBytes);
        return;
    }
    responseBuffer += QString::fromUtf8(line, lineLength);
    lineBuffer.clear();
}

void MainWindow::discardResponse(qint64 bytesSeen)
{
    responseBuffer.clear();
    responseBytes = 0;
    skippingResponse = true;
    // The callback waited for this very response; commands can be sent again.
    pendingCallback = nullptr;
    ui->console->printInfo(tr("A response from KOVA was discarded because it grew past %L1 MiB (%L2 bytes "
                              "received). The rest of it will be skipped.")
                               .arg(MAX_RESPONSE_BYTES / (1024 * 1024))
                               .arg(bytesSeen)
                               .toHtmlEscaped());
}

void MainWindow::handleCommandServerResponse()
{
    const QString response = std::exchange(responseBuffer, QString());
    ui->console->printResponse(response);
    if (pendingCallback) {
        // Emptied before the call, so the callback may send a command of its own.
        const ResponseCallback callback = std::exchange(pendingCallback, nullptr);
        callback(response);
    }
}
