#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

class QCheckBox;
class Ui_MainWindow;

// The notice shown before a general setting is sent.
enum GeneralSettingWarning
{
    RESTART_REQUIRED,
    NEW_THINGS_ONLY,
    RESTART_REQUIRED_COMMAND_SERVER,
    NO_WARNING,
};

// Sets the box's state without emitting its signals; the box's blocking state is kept.
void setCheckedSansSignals(QCheckBox* box, bool checked);

// The control panel's window. It owns the one connection to KOVA's command server:
// every command goes through sendCommand, and at most one response callback is pending.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Receives the complete text of one response, without its last line break.
    using ResponseCallback = std::function<void(const QString&)>;

    // Most bytes one response may hold (its lines, without the terminator line); a larger
    // one is discarded. Far above any real reply of the mod, its whole log included, and far
    // below what the panel's memory can take: the decoded text takes twice that, as UTF-16.
    static constexpr int MAX_RESPONSE_BYTES = 64 * 1024 * 1024;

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
    // Sends "listDebugFlags json" with the debug-flag reply handler as its callback.
    void fetchDebugFlags();
    // Shows the warning's notice, then sends the setting.
    void setGeneralSetting(const QString& key, bool value, GeneralSettingWarning warning);

public slots:
    void onSetSpringSetting(const char* target, const char* variable, float value);
    void showAboutDialog();
    // Starts the first of the usual game executables that exists, or says that none does.
    void startTheSims();
    void updateEnabledSpeeds();

private:
    void onConnected();
    void onConnectionLost();
    void readCommandServerResponses();
    void takeResponseBytes(const char* bytes, int length);
    void discardResponse(qint64 bytesSeen);
    void handleCommandServerResponse();
    void applySettings(const QString& reply);
    void applyDebugFlags(const QString& reply);
    void reconnect();
    void loadSettingsFile();
    void dumpSimBuffers();
    void copyLogToClipboard(const QString& log);

    Ui_MainWindow* ui;
    QTcpSocket socket;
    // Decoded lines of the response being received.
    QString responseBuffer;
    // Bytes of those lines as received.
    qint64 responseBytes = 0;
    ResponseCallback pendingCallback;
    // Bytes of the line being received; decoded only once the line is whole. While a
    // response is skipped, only the first bytes of the line, enough to spot the terminator.
    QByteArray lineBuffer;
    // The response being received passed MAX_RESPONSE_BYTES; its rest is skipped.
    bool skippingResponse = false;
    // A pass of the reader is running; a callback's nested event loop does not start another.
    bool readingResponses = false;
    // Goes on with the bytes left after a pass, once the event loop has had its turn.
    QTimer readContinuation;
    // The one pending retry after a failed connection attempt.
    QTimer retryTimer;
};
