// The control panel against a command server that sends much:
//
//   kova_bench_response [--small | --flood-gigabytes N]
//
// 1. Large responses of 1, 10 and 50 MB: time from the first byte to the response's
//    callback and until the event loop ran again after it, the longest time the event loop
//    was blocked, and peak memory, with the console showing the response.
// 2. A burst of 100,000 small responses in one write: time until all are handled, the
//    longest time the event loop was blocked, and when a command typed meanwhile went out.
// 3. Floods without a terminator, 1 GB of one endless line and 1 GB of lines: peak memory,
//    the longest block, the panel's notice, and when a command typed meanwhile went out.
//
// --small runs each once at a small size, as a check that the benchmark works;
// --flood-gigabytes sets the floods' size, for runs of minutes.
//
// The fake command server runs in this process; each measurement starts the panel in a
// child process (this program with --client), so that its memory is its own. Times are
// taken on the monotonic clock, which both processes share. The panel measures how long its
// event loop was blocked by the gaps between the ticks of a 1 ms timer, from before the
// command is sent. A gap counts only once a tick ends it, and a response's callback runs
// inside the block that shows the response, so the panel goes on for SETTLE_NS after the
// measured work is done.

#include "CommandConsole.h"
#include "FakeCommandServer.h"
#include "MainWindow.h"
#include "ProcessMemory.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextStream>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

const QByteArray RESPONSE_COMMAND = "benchResponse";
const QByteArray BURST_COMMAND = "benchBurst";
const QByteArray FLOOD_COMMAND = "benchFlood";
// Typed into the console while a burst or flood is being worked off.
const QByteArray PROBE_COMMAND = "benchProbe";
// The reply to the settings request of the panel's connection.
const QString READY_REPLY = "kova bench: ready";
// The last response of a burst, and the response after a flood.
const QString BURST_END = "kova bench: burst end";
const QString FLOOD_END = "kova bench: flood end";
const QString DISCARDED_NOTICE = "A response from KOVA was discarded";

constexpr qint64 MiB = 1024 * 1024;
// How long the panel's event loop is watched after the measured work is done.
constexpr qint64 SETTLE_NS = 250'000'000;

qint64 monotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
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

// The panel side of one measurement.
class Panel
{
public:
    Panel()
        : console(window.findChild<QTextBrowser*>("outputBrowser")->document())
    {
        window.show();
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            const qint64 now = monotonicNanoseconds();
            longestGap = qMax(longestGap, now - lastTick);
            lastTick = now;
            if (doneAt == 0) {
                if (onTick)
                    onTick();
            } else {
                if (resumedAt == 0)
                    resumedAt = now;
                if (now - doneAt >= SETTLE_NS)
                    QCoreApplication::quit();
            }
        });
    }

    // Waits until the settings reply of the connection has been handled: its handler prints
    // a notice after the reply, and commands can be sent from then on.
    bool waitUntilReady()
    {
        for (;;) {
            if (!window.isConnected())
                return false;
            for (QTextBlock block = console->lastBlock(); block.isValid(); block = block.previous()) {
                if (block.text() == READY_REPLY) {
                    if (block != console->lastBlock())
                        return true;
                    break;
                }
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    // Starts the memory and event-loop measurements.
    void startMeasuring()
    {
        resetPeakMemory();
        rssBefore = statusKilobytes("VmRSS");
        lastTick = monotonicNanoseconds();
        ticker.start();
    }

    // Ends the measured work with its own figures; the event loop is watched for SETTLE_NS more.
    void done(const QByteArray& own)
    {
        if (doneAt != 0)
            return;
        doneAt = monotonicNanoseconds();
        figures = own;
    }

    // Types the probe command into the console, once.
    void typeProbe()
    {
        if (probeTyped)
            return;
        probeTyped = true;
        window.findChild<QLineEdit*>("commandLineEdit")->setText(QString::fromUtf8(PROBE_COMMAND));
        window.findChild<CommandConsole*>("console")->emitCurrentCommand();
    }

    int countParagraphsStartingWith(const QString& text) const
    {
        int count = 0;
        for (QTextBlock block = console->begin(); block.isValid(); block = block.next())
            count += block.text().startsWith(text) ? 1 : 0;
        return count;
    }

    QString lastParagraph() const { return console->lastBlock().text(); }

    MainWindow window;
    QTextDocument* console;
    QTimer ticker;
    std::function<void()> onTick;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    // When the measured work was done, and the first tick after that.
    qint64 doneAt = 0;
    qint64 resumedAt = 0;
    QByteArray figures;
    qint64 rssBefore = 0;
    bool probeTyped = false;
};

// The panel: connects, waits for its settings request to be answered, runs one measurement
// and reports it on one line of stdout: when the work was done and when the event loop ran
// again after it, peak and earlier memory in kB, the longest gap of the event loop in ns,
// then the measurement's own figures.
int runClient(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QByteArray kind = argv[2];
    Panel panel;
    if (!panel.waitUntilReady())
        return 2;

    panel.startMeasuring();
    if (kind == "response") {
        panel.window.sendCommand(QString::fromUtf8(RESPONSE_COMMAND), [&](const QString& response) {
            panel.done(QByteArray::number(response.size()) + ' ' + QByteArray::number(panel.console->blockCount()));
        });
    } else if (kind == "burst") {
        const int start = panel.console->blockCount();
        panel.onTick = [&] {
            if (panel.lastParagraph() == BURST_END)
                panel.done(QByteArray::number(panel.console->blockCount() - start));
            else if (panel.console->blockCount() > start + 1)
                panel.typeProbe();
        };
        panel.window.sendCommand(QString::fromUtf8(BURST_COMMAND), nullptr);
    } else if (kind == "flood") {
        bool called = false;
        panel.onTick = [&] {
            if (panel.lastParagraph() == FLOOD_END)
                panel.done(QByteArray::number(panel.countParagraphsStartingWith(DISCARDED_NOTICE)) + ' '
                           + QByteArray::number(called ? 1 : 0));
            else if (panel.lastParagraph().startsWith(DISCARDED_NOTICE))
                panel.typeProbe();
        };
        panel.window.sendCommand(QString::fromUtf8(FLOOD_COMMAND), [&](const QString&) { called = true; });
    } else {
        return 2;
    }
    application.exec();
    std::printf("%lld %lld %lld %lld %lld %s\n", panel.doneAt, panel.resumedAt, statusKilobytes("VmHWM"),
                panel.rssBefore, panel.longestGap, panel.figures.constData());
    return 0;
}

// One measurement's figures from the panel's line.
struct ClientReport
{
    qint64 doneAt;
    qint64 resumedAt;
    qint64 peakKilobytes;
    qint64 beforeKilobytes;
    qint64 longestGap;
    QList<QByteArray> own;
};

// Starts the panel for one measurement and waits for its report.
bool runPanel(const char* kind, ClientReport& report)
{
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QEventLoop loop;
    QObject::connect(&client, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    client.start(QCoreApplication::applicationFilePath(), {"--client", kind});
    loop.exec();
    const QList<QByteArray> fields = client.readAllStandardOutput().trimmed().split(' ');
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0 || fields.size() < 5)
        return false;
    report = {fields[0].toLongLong(), fields[1].toLongLong(), fields[2].toLongLong(),
              fields[3].toLongLong(), fields[4].toLongLong(), fields.mid(5)};
    return true;
}

QString milliseconds(qint64 nanoseconds)
{
    return QString("%1 ms").arg(nanoseconds / 1e6, 0, 'f', 1);
}

QString inMegabytes(qint64 kilobytes)
{
    return QString("%1 MB").arg(kilobytes / 1024);
}

bool failed(const QString& what)
{
    QTextStream(stderr) << "The panel failed for " << what << Qt::endl;
    return false;
}

bool measureResponses(FakeCommandServer& server, QTextStream& out, const QList<int>& sizes)
{
    out << "Large responses (times from the first byte)\n"
        << "size    callback    event loop runs again   longest block   peak RSS   RSS before   characters   "
           "console paragraphs\n";
    for (int megabytes : sizes) {
        const QByteArray response = makeResponse(megabytes * 1'000'000);
        qint64 firstByteAt = 0;
        const auto sender = QObject::connect(&server, &FakeCommandServer::commandReceived, [&](const QByteArray& command) {
            if (command == RESPONSE_COMMAND) {
                firstByteAt = monotonicNanoseconds();
                server.send(response);
            }
        });
        ClientReport report;
        const bool ran = runPanel("response", report);
        QObject::disconnect(sender);
        if (!ran || report.own.size() != 2 || firstByteAt == 0)
            return failed(QString("a response of %1 MB").arg(megabytes));

        out << QString("%1 MB").arg(megabytes, 2).leftJustified(8)
            << milliseconds(report.doneAt - firstByteAt).leftJustified(12)
            << milliseconds(report.resumedAt - firstByteAt).leftJustified(24)
            << milliseconds(report.longestGap).leftJustified(16) << inMegabytes(report.peakKilobytes).leftJustified(11)
            << inMegabytes(report.beforeKilobytes).leftJustified(13)
            << QString::fromLatin1(report.own[0]).leftJustified(13) << QString::fromLatin1(report.own[1]) << Qt::endl;
    }
    return true;
}

bool measureBurst(FakeCommandServer& server, QTextStream& out, int count)
{
    QByteArray burst;
    for (int i = 1; i < count; ++i)
        burst += "response " + QByteArray::number(i) + "\nEOF\n";
    burst += BURST_END.toUtf8() + "\nEOF\n";

    qint64 firstByteAt = 0;
    qint64 probeAt = 0;
    const auto sender = QObject::connect(&server, &FakeCommandServer::commandReceived, [&](const QByteArray& command) {
        if (command == BURST_COMMAND) {
            firstByteAt = monotonicNanoseconds();
            server.send(burst);
        } else if (command == PROBE_COMMAND) {
            probeAt = monotonicNanoseconds();
        }
    });
    ClientReport report;
    const bool ran = runPanel("burst", report);
    QObject::disconnect(sender);
    if (!ran || report.own.size() != 1 || firstByteAt == 0)
        return failed(QString("a burst of %1 responses").arg(count));

    out << "\nBurst of " << count << " small responses (" << burst.size() / 1000 << " kB) in one write\n"
        << "all handled after   longest block   typed command out after   paragraphs   peak RSS\n"
        << milliseconds(report.doneAt - firstByteAt).leftJustified(20)
        << milliseconds(report.longestGap).leftJustified(16)
        << (probeAt != 0 ? milliseconds(probeAt - firstByteAt) : QString("never")).leftJustified(26)
        << QString::fromLatin1(report.own[0]).leftJustified(13) << inMegabytes(report.peakKilobytes) << Qt::endl;
    return true;
}

bool measureFloods(FakeCommandServer& server, QTextStream& out, qint64 size)
{
    struct Flood
    {
        const char* name;
        QByteArray chunk;
    };
    const Flood floods[] = {
        {"endless line", QByteArray(MiB, 'x')},
        {"lines of 80 bytes", (QByteArray(79, 'y') + '\n').repeated(int(MiB / 80))},
    };
    out << "\nFloods of " << size / MiB << " MiB without a terminator, then one response\n"
        << "flood               took        MB/s     peak RSS   RSS before   longest block   typed command out after"
           "   notices   callback\n";
    for (const Flood& flood : floods) {
        const QByteArray tail = "\nEOF\n" + FLOOD_END.toUtf8() + "\nEOF\n";
        qint64 firstByteAt = 0;
        qint64 probeAt = 0;
        bool probeDuringFlood = false;
        qint64 streamed = 0;
        const auto sender = QObject::connect(&server, &FakeCommandServer::commandReceived, [&](const QByteArray& command) {
            if (command == FLOOD_COMMAND) {
                firstByteAt = monotonicNanoseconds();
                server.stream([&]() -> QByteArray {
                    if (streamed > size)
                        return {};
                    streamed += flood.chunk.size();
                    return streamed > size ? tail : flood.chunk;
                });
            } else if (command == PROBE_COMMAND) {
                probeAt = monotonicNanoseconds();
                probeDuringFlood = server.isStreaming();
            }
        });
        ClientReport report;
        const bool ran = runPanel("flood", report);
        QObject::disconnect(sender);
        server.stream(nullptr);
        if (!ran || report.own.size() != 2 || firstByteAt == 0)
            return failed(QString("a flood of %1 MiB (%2)").arg(size / MiB).arg(flood.name));

        const qint64 elapsed = report.doneAt - firstByteAt;
        out << QString::fromLatin1(flood.name).leftJustified(20) << milliseconds(elapsed).leftJustified(12)
            << QString::number(size / 1e6 / (elapsed / 1e9), 'f', 0).leftJustified(9)
            << inMegabytes(report.peakKilobytes).leftJustified(11) << inMegabytes(report.beforeKilobytes).leftJustified(13)
            << milliseconds(report.longestGap).leftJustified(16)
            << (probeAt == 0 ? QString("never")
                             : milliseconds(probeAt - firstByteAt) + (probeDuringFlood ? "" : " (after it)"))
                   .leftJustified(26)
            << QString::fromLatin1(report.own[0]).leftJustified(10)
            << (report.own[1] == "0" ? "not called" : "CALLED") << Qt::endl;
    }
    return true;
}

int usage()
{
    QTextStream(stderr) << "usage: kova_bench_response [--small | --flood-gigabytes N]" << Qt::endl;
    return 2;
}

int runServer(int argc, char* argv[])
{
    bool small = false;
    qint64 floodSize = 1024 * MiB;
    if (argc == 2 && qstrcmp(argv[1], "--small") == 0) {
        small = true;
        floodSize = 96 * MiB; // past the bound a response may hold
    } else if (argc == 3 && qstrcmp(argv[1], "--flood-gigabytes") == 0) {
        bool ok = false;
        const int gigabytes = QByteArray(argv[2]).toInt(&ok);
        if (!ok || gigabytes < 1)
            return usage();
        floodSize = gigabytes * 1024 * MiB;
    } else if (argc != 1) {
        return usage();
    }

    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    const QString unavailable = FakeCommandServer::portUnavailable("the benchmark");
    if (!unavailable.isEmpty()) {
        QTextStream(stderr) << unavailable << Qt::endl;
        return 1;
    }
    FakeCommandServer server;
    server.setAnswer("printSettings json", {FakeCommandServer::frame(READY_REPLY.toUtf8())});
    if (!server.listen()) {
        QTextStream(stderr) << "Cannot listen on 127.0.0.1:" << FakeCommandServer::PORT << Qt::endl;
        return 1;
    }

    const bool ran = measureResponses(server, out, small ? QList<int>{1} : QList<int>{1, 10, 50})
                     && measureBurst(server, out, small ? 5000 : 100'000) && measureFloods(server, out, floodSize);
    return ran ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && qstrcmp(argv[1], "--client") == 0)
        return runClient(argc, argv);
    return runServer(argc, argv);
}
