// The window's reading of responses against a server that sends too much: responses past the
// bound, floods without end, and bursts of many small responses.

#include "CommandLine.h"
#include "ConnectedWindow.h"
#include "MessageBoxCloser.h"
#include "ProcessMemory.h"

#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(QList<QByteArray>)

namespace {

const QString LOST = "Connection to KOVA lost. You can attempt to reconnect through the menu bar. "
                     "Click \"General\" then \"Reconnect\".";
const QString ESTABLISHED = "Connection established with KOVA. Retrieving current settings...";
const QString DISCARDED = "A response from KOVA was discarded because it grew past 64 MiB (%1 bytes received). "
                          "The rest of it will be skipped.";
constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 BOUND = MainWindow::MAX_RESPONSE_BYTES;

QTextDocument* output(MainWindow& window)
{
    return window.findChild<QTextBrowser*>("outputBrowser")->document();
}

bool isBold(const QTextBlock& block)
{
    return block.begin().fragment().charFormat().fontWeight() == QFont::Bold;
}

// The sizes given by the console's notices of discarded responses.
QList<qint64> discardedSizes(MainWindow& window)
{
    const QStringList parts = DISCARDED.split("%1");
    QList<qint64> sizes;
    for (const QString& paragraph : consoleParagraphs(window)) {
        if (paragraph.startsWith(parts[0]) && paragraph.endsWith(parts[1])) {
            const int length = paragraph.size() - parts[0].size() - parts[1].size();
            sizes << QLocale().toLongLong(paragraph.mid(parts[0].size(), length));
        }
    }
    return sizes;
}

// Lines of the given length, line break included, making up `size` bytes.
QByteArray lines(qint64 size, int length)
{
    return (QByteArray(length - 1, 'x') + '\n').repeated(int(size / length));
}

// Small responses "<prefix>0" to "<prefix><count - 1>", and their texts.
QByteArray responses(int count, const QByteArray& prefix, QStringList& texts)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        bytes += prefix + QByteArray::number(i) + "\nEOF\n";
        texts << QString::fromLatin1(prefix + QByteArray::number(i));
    }
    return bytes;
}

void typeCommand(MainWindow& window, const QString& command)
{
    auto* line = window.findChild<CommandLine*>("commandLineEdit");
    QTest::keyClicks(line, command);
    QTest::keyClick(line, Qt::Key_Return);
}

// Records every call of a response callback.
struct Responses
{
    QStringList received;
    MainWindow::ResponseCallback callback()
    {
        return [this](const QString& response) { received << response; };
    }
};

} // namespace

class ResponseReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void oversizedResponseIsSkipped_data();
    void oversizedResponseIsSkipped();
    void responseAtTheBoundIsKept();
    void floodKeepsMemoryBounded_data();
    void floodKeepsMemoryBounded();
    void burstLetsTheEventLoopRun();
    void burstCutShort_data();
    void burstCutShort();

private:
    std::unique_ptr<FakeCommandServer> server;
};

void ResponseReaderTest::initTestCase()
{
    // Every test needs the port free: the window connects to whatever listens there.
    const QString unavailable = FakeCommandServer::portUnavailable("the tests");
    if (!unavailable.isEmpty())
        QFAIL(qPrintable(unavailable));
}

void ResponseReaderTest::init()
{
    server = std::make_unique<FakeCommandServer>();
    server->setAnswer("printSettings json", {FakeCommandServer::frame(FakeCommandServer::settingsJson())});
}

void ResponseReaderTest::cleanup()
{
    server.reset();
}

void ResponseReaderTest::oversizedResponseIsSkipped_data()
{
    // The first write passes the bound. The rest is written piece by piece once the notice is
    // shown and a new command went out; it ends the skipped response, and the new command's
    // response follows.
    QTest::addColumn<QByteArray>("flood");
    QTest::addColumn<QList<QByteArray>>("rest");
    QTest::addColumn<qint64>("seen"); // the size in the notice

    // Lines that look like the terminator but are not, skipped with the response.
    const QByteArray decoys = "EOFEOF\nxEOF\nEOF\r\nEOF \n\nEOFx\n" + QByteArray(300, 'y') + "EOF\n";

    QTest::newRow("endless line, terminator split after E")
        << QByteArray(BOUND + 1, 'x') << QList<QByteArray>{QByteArray(3 * MiB, 'x'), "EOF", "x\n" + decoys + "E", "OF\n"}
        << BOUND + 1;
    QTest::newRow("lines one byte too many, terminator split before its line break")
        << lines(BOUND - 1024, 1024) + QByteArray(1024, 'z') + '\n' << QList<QByteArray>{decoys + "EOF", "\n"}
        << BOUND + 1;
    QTest::newRow("line like the terminator passing the bound as it comes")
        << lines(BOUND, 4) + "EOFx" << QList<QByteArray>{"y\n" + decoys + "EO", "F\n"} << BOUND + 4;
}

void ResponseReaderTest::oversizedResponseIsSkipped()
{
    QFETCH(QByteArray, flood);
    QFETCH(QList<QByteArray>, rest);
    QFETCH(qint64, seen);

    server->setAnswer("flood", {flood});
    flood.clear();
    const auto window = openConnectedWindow(*server);
    QVERIFY(window);
    Responses flooded;
    window->sendCommand("flood", flooded.callback());

    QTRY_VERIFY_WITH_TIMEOUT(!discardedSizes(*window).isEmpty(), 60000);
    QCOMPARE(discardedSizes(*window), QList<qint64>{seen});
    QVERIFY(isBold(output(*window)->lastBlock()));

    // The connection stays, and commands are taken again while the rest is still to come.
    QVERIFY(window->isConnected());
    Responses next;
    {
        MessageBoxCloser closer;
        window->sendCommand("next", next.callback());
        QVERIFY(closer.boxes.isEmpty());
    }
    QTRY_COMPARE(server->commands().last(), QByteArray("next"));
    for (const QByteArray& piece : rest) {
        server->send(piece);
        QTest::qWait(30);
    }
    server->send("answer\nEOF\n");

    QTRY_COMPARE(next.received, QStringList{"answer"});
    const QStringList shown = consoleParagraphs(*window);
    QCOMPARE(shown.mid(shown.size() - 3), (QStringList{DISCARDED.arg(QLocale().toString(seen)), "next", "answer"}));
    QVERIFY(flooded.received.isEmpty());
    QVERIFY(window->isConnected());
}

void ResponseReaderTest::responseAtTheBoundIsKept()
{
    // As many bytes as the bound allows, then the terminator in pieces: while it comes, it
    // may still be the terminator and does not count.
    const QByteArray text = lines(BOUND, 1024);
    server->setAnswer("full", {text + "EO", "F", "\n"});
    const auto window = openConnectedWindow(*server);
    QVERIFY(window);

    Responses full;
    window->sendCommand("full", full.callback());
    QTRY_COMPARE_WITH_TIMEOUT(full.received.size(), 1, 60000);
    QCOMPARE(full.received.at(0).size(), text.size() - 1);
    QVERIFY(full.received.at(0) == QString::fromLatin1(text.chopped(1)));
    QVERIFY(discardedSizes(*window).isEmpty());
}

void ResponseReaderTest::floodKeepsMemoryBounded_data()
{
    QTest::addColumn<QByteArray>("chunk"); // sent again and again

    QTest::newRow("endless line") << QByteArray(MiB, 'x');
    QTest::newRow("endless lines") << lines(MiB, 64);
}

void ResponseReaderTest::floodKeepsMemoryBounded()
{
    QFETCH(QByteArray, chunk);
    // The flood goes on for at least `least` bytes, and until a command typed during it has
    // arrived, however long that takes the machine. A panel that cannot send during a flood
    // is given up on after `most`, far more than any machine needs.
    const qint64 least = 384 * MiB;
    const qint64 most = 8192 * MiB;

    const auto window = openConnectedWindow(*server);
    QVERIFY(window);
    Responses flooded;
    window->sendCommand("flood", flooded.callback());
    QTRY_COMPARE(server->commands().last(), QByteArray("flood"));

    // The peak resident memory of this process, panel and server, from here on, where the
    // system can start it anew: Windows cannot.
    const bool measured = resetPeakMemory();
    const qint64 before = measured ? statusKilobytes("VmRSS") : -1;

    qint64 streamed = 0;
    qint64 streamedWhenTyped = -1; // when the typed command arrived while the flood went on
    bool typedArrived = false;
    QObject context;
    connect(server.get(), &FakeCommandServer::commandReceived, &context, [&](const QByteArray& command) {
        if (command != "typed")
            return;
        typedArrived = true;
        if (server->isStreaming())
            streamedWhenTyped = streamed;
    });
    server->stream([&]() -> QByteArray {
        if (streamed >= most || (typedArrived && streamed >= least))
            return {};
        streamed += chunk.size();
        return chunk;
    });
    QTRY_VERIFY_WITH_TIMEOUT(!discardedSizes(*window).isEmpty(), 60000);

    // A command typed now goes out while the flood goes on.
    {
        MessageBoxCloser closer;
        typeCommand(*window, "typed");
        QVERIFY(closer.boxes.isEmpty());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!server->isStreaming(), 480000);
    QVERIFY2(streamedWhenTyped >= 0,
             qPrintable(QString("The command typed during the flood %1 after %2 MiB")
                            .arg(typedArrived ? "arrived only once the flood had ended" : "did not arrive")
                            .arg(streamed / MiB)));
    qInfo("the typed command arrived after %lld MiB of the flood", streamedWhenTyped / MiB);

    server->send("\nEOF\nlater\nEOF\n");
    QTRY_COMPARE_WITH_TIMEOUT(lastConsoleParagraph(*window), QString("later"), 60000);
    // The response held at most takes twice its bytes as text; all the rest is skipped.
    if (measured) {
        const qint64 growth = (statusKilobytes("VmHWM") - before) / 1024;
        qInfo("peak resident memory grew by %lld MB while %lld MiB came", growth, streamed / MiB);
        QVERIFY2(growth < 200, qPrintable(QString::number(growth)));
    } else {
        qInfo("the peak resident memory cannot be started anew here, so it is not checked");
    }
    QCOMPARE(discardedSizes(*window).size(), 1);
    QVERIFY(flooded.received.isEmpty());
}

void ResponseReaderTest::burstLetsTheEventLoopRun()
{
    const auto window = openConnectedWindow(*server);
    QVERIFY(window);
    QTextDocument* document = output(*window);
    window->sendCommand("burst", nullptr);
    QTRY_COMPARE(server->commands().last(), QByteArray("burst"));
    const int start = document->blockCount();
    QStringList expected;
    const QByteArray burst = responses(4000, "", expected);
    const int burstSize = expected.size();
    const QByteArray more = responses(100, "more ", expected);

    // A callback that runs an event loop of its own, in which no further response is taken.
    MessageBoxCloser closer;
    QStringList handled;
    int shownBeforeBox = 0;
    int shownAfterBox = 0;
    const auto nested = [&](const QString& response) {
        handled << response;
        shownBeforeBox = document->blockCount();
        QMessageBox::information(window.get(), "Nested", "An event loop of its own");
        shownAfterBox = document->blockCount();
    };

    // While the burst is being worked off: a typed command goes out, a command registers the
    // callback above, and more responses arrive.
    int ticksDuringBurst = 0;
    int shownAtFirstTick = 0;
    int shownWhenTypedArrived = 0;
    connect(server.get(), &FakeCommandServer::commandReceived, this, [&](const QByteArray& command) {
        if (command == "typed")
            shownWhenTypedArrived = document->blockCount();
    });
    QTimer ticker;
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, [&] {
        const bool busy = document->blockCount() > start && document->lastBlock().text() != expected.last();
        if (!busy || QApplication::activeModalWidget())
            return;
        if (++ticksDuringBurst == 1) {
            shownAtFirstTick = document->blockCount() - start;
            typeCommand(*window, "typed");
            window->sendCommand("nested", nested);
            server->send(more);
        }
    });
    ticker.start();
    server->send(burst);

    QTRY_COMPARE_WITH_TIMEOUT(document->lastBlock().text(), expected.last(), 60000);
    ticker.stop();
    qInfo("%d turns of the event loop while %d responses were handled", ticksDuringBurst, int(expected.size()));
    QVERIFY2(shownAtFirstTick < burstSize, qPrintable(QString::number(shownAtFirstTick)));
    QVERIFY(shownWhenTypedArrived > 0);
    QVERIFY(shownWhenTypedArrived < document->blockCount());
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(shownAfterBox, shownBeforeBox);

    // Every response once, in order, with the two commands among them; the callback got the
    // one that followed its command.
    QStringList shown = consoleParagraphs(*window).mid(start);
    const int nestedAt = shown.indexOf("nested");
    QCOMPARE(shown.value(nestedAt - 1), QString("typed"));
    QCOMPARE(handled, QStringList{shown.value(nestedAt + 1)});
    shown.removeAt(nestedAt);
    shown.removeAt(nestedAt - 1);
    QCOMPARE(shown, expected);
}

void ResponseReaderTest::burstCutShort_data()
{
    QTest::addColumn<bool>("closeWindow"); // else the connection is lost

    QTest::newRow("connection lost") << false;
    QTest::newRow("window closed") << true;
}

void ResponseReaderTest::burstCutShort()
{
    QFETCH(bool, closeWindow);
    auto window = openConnectedWindow(*server);
    QVERIFY(window);
    QTextDocument* document = output(*window);
    const int start = document->blockCount();
    QStringList expected;
    const QByteArray burst = responses(4000, "", expected);

    // Cut short as soon as the first responses are shown.
    int shownWhenCut = -1;
    QTimer ticker;
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, [&] {
        if (shownWhenCut >= 0 || document->blockCount() <= start + 1)
            return;
        shownWhenCut = document->blockCount() - start;
        if (closeWindow)
            window.reset();
        else
            server->dropClient();
    });
    ticker.start();
    server->send(burst);
    QTRY_VERIFY_WITH_TIMEOUT(shownWhenCut >= 0, 60000);
    ticker.stop();
    QVERIFY2(shownWhenCut < expected.size(), qPrintable(QString::number(shownWhenCut)));
    if (closeWindow) {
        QTest::qWait(300); // nothing goes on for the closed window
        return;
    }

    // What was handled before the loss is shown in order; nothing of the rest follows, also
    // not once the window has connected again.
    QTRY_VERIFY_WITH_TIMEOUT(consoleParagraphs(*window).contains(LOST), 60000);
    window->connectToCommandServer();
    QTRY_VERIFY(settingsReplyHandled(*window));
    QStringList shown = consoleParagraphs(*window).mid(start);
    const int lost = shown.indexOf(LOST);
    QCOMPARE(shown.mid(lost + 1, 2), (QStringList{ESTABLISHED, "printSettings json"}));
    shown = shown.mid(0, lost);
    QVERIFY(shown.size() < expected.size());
    QCOMPARE(shown, expected.mid(0, shown.size()));
}

QTEST_MAIN(ResponseReaderTest)
#include "ResponseReaderTest.moc"
