// A stand-in for KOVA's command server, for trying the control panel without the game.
// It answers "printSettings json" and "listDebugFlags json"; every other command is
// acknowledged with one line.

#include "FakeCommandServer.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);

    FakeCommandServer server;
    server.setAnswer("printSettings json", {FakeCommandServer::frame(FakeCommandServer::settingsJson())});
    server.setAnswer("listDebugFlags json", {FakeCommandServer::frame(FakeCommandServer::debugFlagsJson())});
    QObject::connect(&server, &FakeCommandServer::clientConnected, [&out] {
        out << "client connected" << Qt::endl;
    });
    QObject::connect(&server, &FakeCommandServer::commandReceived, [&](const QByteArray& command) {
        out << "command: " << QString::fromUtf8(command) << Qt::endl;
        if (!server.hasAnswer(command))
            server.send(FakeCommandServer::frame("Received: " + command));
    });

    if (!server.listen()) {
        QTextStream(stderr) << "Cannot listen on 127.0.0.1:" << FakeCommandServer::PORT << Qt::endl;
        return 1;
    }
    out << "Listening on 127.0.0.1:" << FakeCommandServer::PORT << Qt::endl;
    return application.exec();
}
