/*
 * Runs a loopback TCP server for tests that keeps one client at a time, splits its input into
 * NUL-terminated commands, and writes scripted answers back in timed pieces. acceptClient wires
 * each new socket to readCommands. readCommands records the bytes and commands, hands any matching
 * answer to writePieces, and then emits commandReceived. stream and continueStream share
 * streamSource with the socket's bytesWritten signal, so large output is fed without queuing all
 * of it; dropClient clears that source along with the socket.
 */
#include "FakeCommandServer.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

FakeCommandServer::FakeCommandServer(QObject* parent)
    : QObject(parent)
{
    connect(&server, &QTcpServer::newConnection, this, &FakeCommandServer::acceptClient);
}

bool FakeCommandServer::listen()
{
    // Bound to loopback only, so other machines cannot connect; fails when the fixed port is
    // taken.
    return server.listen(QHostAddress::LocalHost, PORT);
}

QString FakeCommandServer::portUnavailable(const QString& rerun)
{
    // The probe keeps listening until return, so the connection attempt below is accepted by the
    // probe itself and checks that loopback is reachable without another server.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, PORT)) {
        if (probe.serverError() == QAbstractSocket::AddressInUseError)
            return QStringLiteral("127.0.0.1:%1 is in use by another program (the game, or kova_fakeserver): "
                                  "end it and run %2 again")
                .arg(PORT)
                .arg(rerun);
        return QStringLiteral("Cannot listen on 127.0.0.1:%1 (%2): make it free and run %3 again")
            .arg(PORT)
            .arg(probe.errorString(), rerun);
    }
    // The panel must reach it too, which it cannot while the loopback interface is down.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, PORT);
    if (client.waitForConnected(10000))
        return {};
    return QStringLiteral("Cannot connect to 127.0.0.1:%1 (%2): bring the loopback interface up and run %3 again")
        .arg(PORT)
        .arg(client.errorString(), rerun);
}

void FakeCommandServer::close()
{
    server.close();
    dropClient();
}

void FakeCommandServer::setAnswer(const QByteArray& command, const QList<QByteArray>& pieces)
{
    // Replaces any earlier answer for the same command; an empty list still counts for hasAnswer
    // but writes nothing.
    answers.insert(command, pieces);
}

bool FakeCommandServer::hasAnswer(const QByteArray& command) const
{
    return answers.contains(command);
}

void FakeCommandServer::setPieceInterval(int milliseconds)
{
    pieceInterval = milliseconds;
}

void FakeCommandServer::send(const QByteArray& bytes)
{
    if (!client)
        return;
    client->write(bytes);
    client->flush();
}

void FakeCommandServer::stream(std::function<QByteArray()> next)
{
    // Replaces any earlier source; continueStream runs again on each bytesWritten until the source
    // gives an empty chunk.
    streamSource = std::move(next);
    continueStream();
}

void FakeCommandServer::continueStream()
{
    // At most about 1 MiB is queued in the socket before waiting for the next bytesWritten.
    static constexpr qint64 AHEAD = 1024 * 1024;
    while (client && streamSource && client->bytesToWrite() < AHEAD) {
        const QByteArray chunk = streamSource();
        if (chunk.isEmpty()) {
            streamSource = nullptr;
            return;
        }
        client->write(chunk);
    }
}

void FakeCommandServer::dropClient()
{
    // Clearing the source first ends any stream, so a later client does not receive the old one's
    // data.
    streamSource = nullptr;
    if (client) {
        client->abort();
        client->deleteLater();
        // With client null, send, stream and hasClient treat the server as clientless at once.
        client = nullptr;
    }
}

bool FakeCommandServer::hasClient() const
{
    return client && client->state() == QAbstractSocket::ConnectedState;
}

void FakeCommandServer::acceptClient()
{
    while (QTcpSocket* next = server.nextPendingConnection()) {
        dropClient(); // one client at a time, as the panel has one connection
        client = next;
        pendingCommand.clear();
        connect(next, &QTcpSocket::readyRead, this, &FakeCommandServer::readCommands);
        connect(next, &QTcpSocket::bytesWritten, this, &FakeCommandServer::continueStream);
        connect(next, &QTcpSocket::disconnected, next, &QObject::deleteLater);
        emit clientConnected();
    }
}

void FakeCommandServer::readCommands()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    // Ignores data from a socket that a newer client has replaced.
    if (socket != client)
        return;
    const QByteArray bytes = socket->readAll();
    received += bytes;
    pendingCommand += bytes;
    // Example: pending "a\0b\0c" yields commands a and b, while c waits for its NUL; two NULs in a
    // row yield an empty command.
    for (int end; (end = pendingCommand.indexOf('\0')) >= 0;) {
        const QByteArray command = pendingCommand.left(end);
        pendingCommand.remove(0, end + 1);
        receivedCommands.append(command);
        const auto answer = answers.constFind(command);
        // The answer is queued before the signal, so a handler that checks hasAnswer sees it was
        // already sent.
        if (answer != answers.constEnd())
            writePieces(*answer);
        emit commandReceived(command);
    }
}

void FakeCommandServer::writePieces(QList<QByteArray> pieces)
{
    if (pieces.isEmpty())
        return;
    // The first piece goes out at once, and each later one after pieceInterval more milliseconds,
    // through whichever client is current then.
    send(pieces.takeFirst());
    if (!pieces.isEmpty()) {
        QTimer::singleShot(pieceInterval, this, [this, rest = std::move(pieces)] { writePieces(rest); });
    }
}

QByteArray FakeCommandServer::frame(const QByteArray& text)
{
    // Example: "a\nb" becomes "a\nb\nEOF\n", and empty text becomes just the EOF line.
    return text.isEmpty() ? QByteArray("EOF\n") : text + "\nEOF\n";
}

QByteArray FakeCommandServer::settingsJson()
{
    QJsonObject settings{
        {"startCommandServer", true},
        {"startSimulationServer", true},
        {"showLogoAtStartup", false},
        {"enableBreastPhysics", true},
        {"enableMaleButtPhysics", true},
        {"enableFemaleButtPhysics", true},
        {"enableBallsPhysics", false},
        {"simulateSpeedPaused0", false},
        {"simulateSpeedNormal1", true},
        {"simulateSpeedFaster2", true},
        {"simulateSpeedFastest3", false},
    };
    // One side object per body side; the right side of each region differs a little.
    const auto side = [](double mass, double damping, double springK, double gravity, double limit) {
        // Each limit box is symmetric, with Z half as wide: limit 0.5 gives X and Y in ±0.5 and Z
        // in ±0.25.
        return QJsonObject{
            {"mass", mass},
            {"damping", damping},
            {"springK", springK},
            {"power", 1.0},
            {"gravity", gravity},
            {"angularDamping", 10.0},
            {"angularSpringK", 200.0},
            {"minX", -limit},
            {"minY", -limit},
            {"minZ", -limit / 2},
            {"maxX", limit},
            {"maxY", limit},
            {"maxZ", limit / 2},
        };
    };
    settings.insert("leftBreast", side(4, 10, 500, 9.80665, 0.5));
    settings.insert("rightBreast", side(4, 10, 500, 9.80665, 0.5));
    settings.insert("leftButt.female", side(6, 12, 800, 9.80665, 0.25));
    settings.insert("rightButt.female", side(6, 12, 750, 9.80665, 0.25));
    settings.insert("leftButt.male", side(5, 15, 900, 9.80665, 0.2));
    settings.insert("rightButt.male", side(5, 15, 900, 9.80665, 0.2));
    settings.insert("leftBall", side(0.5, 20, 300, 9.80665, 0.1));
    settings.insert("rightBall", side(0.6, 20, 300, 9.80665, 0.1));
    // trimmed drops the trailing newline that toJson adds, so frame puts exactly one line break
    // before EOF.
    return QJsonDocument(settings).toJson(QJsonDocument::Indented).trimmed();
}

QByteArray FakeCommandServer::debugFlagsJson()
{
    const QJsonObject flags{
        {"drawColliders", 0},
        {"logCommands", 1},
        {"logSimulationSteps", 0},
        {"pauseOnNaN", 1},
        {"showBoneAxes", 0},
    };
    return QJsonDocument(flags).toJson(QJsonDocument::Indented).trimmed();
}
