// How long the control panel takes from the first byte of a large response to the
// response's callback, and how much memory it needs, with the console showing the
// response. The fake command server runs in this process; each measurement starts the
// panel in a child process (this program with --client), so that its memory is its own.
// Times are taken on the monotonic clock, which both processes share.

#include "FakeCommandServer.h"
#include "MainWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextStream>

#include <chrono>
#include <cstdio>

namespace {

const QByteArray BENCH_COMMAND = "benchResponse";
const QByteArray READY_REPLY = "ready";

qint64 monotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A value in kB from /proc/self/status, such as VmRSS or VmHWM.
qint64 statusKilobytes(const QByteArray& field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void resetPeakMemory()
{
    QFile clearRefs("/proc/self/clear_refs");
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

// About `size` bytes of text lines of many lengths (none is "EOF"), with multi-byte
// characters, followed by the terminator line.
QByteArray makeResponse(int size)
{
    static const int LENGTHS[] = {0, 1, 7, 30, 80, 200, 253, 254, 255, 1000, 4096, 20000, 100000};
    static const QByteArray WORDS[] = {"spring ", "r\xC3\xA9ponse ", "mass=4.5, ", "\xE2\x9C\x93 ok "};
    QByteArray response;
    response.reserve(size + 100000);
    for (int i = 0; response.size() < size; ++i) {
        const int length = LENGTHS[i % std::size(LENGTHS)];
        const QByteArray& word = WORDS[i % std::size(WORDS)];
        QByteArray line = word.repeated(length / word.size() + 1);
        // Cut at a character boundary, then end the line.
        int cut = qMin(length, line.size());
        while (cut > 0 && (line[cut] & 0xC0) == 0x80)
            --cut;
        line.truncate(cut);
        response += line + '\n';
    }
    return response + "EOF\n";
}

// The panel: connects, waits for its settings request to be answered, sends the bench
// command and reports when the callback ran and its memory, on one line of stdout.
int runClient(int argc, char* argv[])
{
    QApplication application(argc, argv);
    MainWindow window;
    window.show();
    auto* console = window.findChild<QTextBrowser*>("outputBrowser");
    while (console->document()->lastBlock().text() != QString::fromUtf8(READY_REPLY)) {
        if (!window.isConnected())
            return 2;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    resetPeakMemory();
    const qint64 before = statusKilobytes("VmRSS");
    qint64 callbackAt = 0;
    qint64 characters = 0;
    window.sendCommand(QString::fromUtf8(BENCH_COMMAND), [&](const QString& response) {
        callbackAt = monotonicNanoseconds();
        characters = response.size();
        QCoreApplication::quit();
    });
    application.exec();
    const int paragraphs = console->document()->blockCount();
    std::printf("%lld %lld %lld %lld %d\n", callbackAt, statusKilobytes("VmHWM"), before, characters, paragraphs);
    return 0;
}

int runServer(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    FakeCommandServer server;
    server.setAnswer("printSettings json", {FakeCommandServer::frame(READY_REPLY)});
    if (!server.listen()) {
        QTextStream(stderr) << "Cannot listen on 127.0.0.1:" << FakeCommandServer::PORT << Qt::endl;
        return 1;
    }

    out << "size    first byte to callback   per MB      peak RSS   RSS before   characters   console paragraphs\n";
    for (int megabytes : {1, 10, 50}) {
        const QByteArray response = makeResponse(megabytes * 1'000'000);
        qint64 firstByteAt = 0;
        const auto sender = QObject::connect(&server, &FakeCommandServer::commandReceived, [&](const QByteArray& command) {
            if (command == BENCH_COMMAND) {
                firstByteAt = monotonicNanoseconds();
                server.send(response);
            }
        });

        QProcess client;
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QEventLoop loop;
        QObject::connect(&client, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop, &QEventLoop::quit);
        client.start(QCoreApplication::applicationFilePath(), {"--client"});
        loop.exec();
        QObject::disconnect(sender);

        const QList<QByteArray> fields = client.readAllStandardOutput().trimmed().split(' ');
        if (client.exitCode() != 0 || fields.size() != 5 || firstByteAt == 0) {
            QTextStream(stderr) << "The panel failed for " << megabytes << " MB" << Qt::endl;
            return 1;
        }
        const double milliseconds = (fields[0].toLongLong() - firstByteAt) / 1e6;
        out << QString("%1 MB").arg(megabytes, 2).leftJustified(8)
            << QString("%1 ms").arg(milliseconds, 0, 'f', 1).leftJustified(25)
            << QString("%1 ms").arg(milliseconds / megabytes, 0, 'f', 1).leftJustified(12)
            << QString("%1 MB").arg(fields[1].toLongLong() / 1024).leftJustified(11)
            << QString("%1 MB").arg(fields[2].toLongLong() / 1024).leftJustified(13)
            << QString::fromLatin1(fields[3]).leftJustified(13) << QString::fromLatin1(fields[4]) << Qt::endl;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && qstrcmp(argv[1], "--client") == 0)
        return runClient(argc, argv);
    return runServer(argc, argv);
}
