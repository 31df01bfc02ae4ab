#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// A stand-in for KOVA's command server on 127.0.0.1:8008. It reads NUL-terminated
// commands, records them and answers each command that has a scripted answer with
// that answer's byte pieces, one write per piece, a short pause apart, so that the
// client receives them in separate notifications. Other commands get no answer.
class FakeCommandServer : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 PORT = 8008;

    explicit FakeCommandServer(QObject* parent = nullptr);

    // Starts listening on 127.0.0.1:8008; false when the port cannot be bound.
    bool listen();
    // Empty when 127.0.0.1:8008 can be listened on and reached now; otherwise one line that
    // names the port and the likely cause, and asks to run `rerun` ("the tests") again.
    static QString portUnavailable(const QString& rerun);
    // Stops listening and drops the connected client, if any.
    void close();

    // The answer to every later `command`, as the pieces to write.
    void setAnswer(const QByteArray& command, const QList<QByteArray>& pieces);
    bool hasAnswer(const QByteArray& command) const;
    // Pause between two pieces of one answer.
    void setPieceInterval(int milliseconds);

    // Writes bytes to the client at once, in one write.
    void send(const QByteArray& bytes);
    // Writes the chunks that next() gives, each once the client has taken nearly all
    // earlier ones, until next() gives an empty chunk; the bytes waiting to be sent stay few.
    void stream(std::function<QByteArray()> next);
    bool isStreaming() const { return bool(streamSource); }
    // Closes the connection to the client.
    void dropClient();
    bool hasClient() const;

    // Every command received, in order, without its NUL byte.
    const QList<QByteArray>& commands() const { return receivedCommands; }
    // Every byte received from the current and earlier clients.
    const QByteArray& receivedBytes() const { return received; }

    // Text as a response: its lines, each with a line break, then the line "EOF".
    static QByteArray frame(const QByteArray& text);
    // A complete, valid reply to "printSettings json".
    static QByteArray settingsJson();
    // A reply to "listDebugFlags json" with a few flags.
    static QByteArray debugFlagsJson();

signals:
    void clientConnected();
    void commandReceived(const QByteArray& command);

private:
    void acceptClient();
    void readCommands();
    void writePieces(QList<QByteArray> pieces);
    void continueStream();

    QTcpServer server;
    QPointer<QTcpSocket> client;
    QByteArray pendingCommand;
    QByteArray received;
    QList<QByteArray> receivedCommands;
    QHash<QByteArray, QList<QByteArray>> answers;
    int pieceInterval = 30;
    std::function<QByteArray()> streamSource;
};
