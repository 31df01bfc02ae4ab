#include "MainWindow.h"

#include "ui_MainWindow.h"

#include <QMessageBox>

#include <cstring>
#include <utility>

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui_MainWindow)
{
    ui->setupUi(this);

    connect(ui->console, &CommandConsole::commandSend,
            [this](const QString& command) { sendCommand(command, nullptr); });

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

    connect(&socket, &QAbstractSocket::connected, [this] { onConnected(); });
    connect(&socket, &QAbstractSocket::disconnected, [this] { onConnectionLost(); });

    connectToCommandServer();

    // Connected after the first attempt: its response is read from the event loop anyway.
    connect(&socket, &QIODevice::readyRead, [this] { readCommandServerResponses(); });
}

MainWindow::~MainWindow()
{
    // Closing the connection while the window dies must not run the socket's handlers.
    socket.disconnect();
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

void MainWindow::applySettings(const QString& /*reply*/)
{
    // The General tab and the region pages take their values from the reply here.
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
    pendingCallback = nullptr;
    responseBuffer.clear();
    lineBuffer.clear();
    ui->tabWidget->setEnabled(false);
    ui->menuCommands->setEnabled(false);
    ui->console->printInfo(tr("Connection to KOVA lost. You can attempt to reconnect through the menu bar. "
                              "Click \"General\" then \"Reconnect\"."));
}

void MainWindow::readCommandServerResponses()
{
    // Bytes are gathered into whole lines before they are decoded, so a character, a line
    // or the terminator may be split anywhere between notifications. Every complete
    // response is handled at once, also several arriving together or while a callback ran.
    while (isConnected() && socket.bytesAvailable() > 0) {
        int searchFrom = lineBuffer.size(); // the bytes kept from before hold no line break
        lineBuffer += socket.readAll();
        int lineStart = 0;
        for (int lineBreak; (lineBreak = lineBuffer.indexOf('\n', searchFrom)) >= 0;) {
            const int lineEnd = lineBreak + 1;
            // A callback may run an event loop in which the connection is lost and the
            // buffers are cleared; the search then finds nothing more, and nothing left
            // from the lost connection is read.
            takeResponseLine(lineBuffer.constData() + lineStart, lineEnd - lineStart);
            lineStart = searchFrom = lineEnd;
        }
        lineBuffer.remove(0, lineStart);
    }
}

void MainWindow::takeResponseLine(const char* line, int length)
{
    static constexpr char TERMINATOR[] = "EOF\n";
    if (length == int(sizeof TERMINATOR) - 1 && std::memcmp(line, TERMINATOR, length) == 0) {
        if (responseBuffer.endsWith(QLatin1Char('\n')))
            responseBuffer.chop(1);
        handleCommandServerResponse();
    } else {
        responseBuffer += QString::fromUtf8(line, length);
    }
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
