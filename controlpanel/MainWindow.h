#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

class Ui_MainWindow;

// The control panel's window. It owns the one connection to KOVA's command server:
// every command goes through sendCommand, and at most one response callback is pending.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Receives the complete text of one response, without its last line break.
    using ResponseCallback = std::function<void(const QString&)>;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    bool isConnected() const;
    // One attempt with a blocking wait of at most one second; a failure schedules a retry.
    void connectToCommandServer();
    // Prints and sends the command, or refuses it with a message box while not connected
    // or while a callback is pending. The callback may be empty.
    void sendCommand(const QString& command, ResponseCallback callback);
    // Sends "printSettings json" with the settings reply handler as its callback.
    void fetchSettings();

private:
    void onConnected();
    void onConnectionLost();
    void readCommandServerResponses();
    void takeResponseLine(const char* line, int length);
    void handleCommandServerResponse();
    void applySettings(const QString& reply);

    Ui_MainWindow* ui;
    QTcpSocket socket;
    // Decoded lines of the response being received.
    QString responseBuffer;
    ResponseCallback pendingCallback;
    // Bytes of the line being received; decoded only once the line is whole.
    QByteArray lineBuffer;
    // The one pending retry after a failed connection attempt.
    QTimer retryTimer;
};
