#include "CommandConsole.h"
#include "CommandLine.h"
#include "FakeCommandServer.h"
#include "MainWindow.h"
#include "MessageBoxCloser.h"

#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>

#include <ctime>
#include <memory>
#ifdef _WIN32
#include <windows.h>
#endif

Q_DECLARE_METATYPE(QList<QByteArray>)

namespace {

const QString UNABLE = "Unable to connect to KOVA. Trying again in 10 seconds.";
const QString ESTABLISHED = "Connection established with KOVA. Retrieving current settings...";
const QString LOST = "Connection to KOVA lost. You can attempt to reconnect through the menu bar. "
                     "Click \"General\" then \"Reconnect\".";
const QString NOT_CONNECTED = "KOVA Tavrin is not connected to KOVA. Please make sure KOVA is installed "
                              "correctly and that the Sims 4 is running.";
const QString STILL_WAITING = "KOVA Tavrin is still waiting for the response from the last command sent to "
                              "KOVA. The Sims 4 is probably loading at this time. Please give it a couple seconds.";
const QStringList INTRODUCTION{
    "Welcome to KOVA Tavrin!",
    "Messages bolded like this one are informational and originate from KOVA Tavrin.",
    "Italicized messages, like this are the actual commands that KOVA Tavrin is sending to KOVA.",
    "Unformatted messages that look like this one are the responses received from the KOVA Command Server.",
    "Now attempting to connect to KOVA...",
};
// What the tests' server answers to the settings request on connect: valid settings on one line.
const QByteArray SETTINGS_STAND_IN =
    QJsonDocument::fromJson(FakeCommandServer::settingsJson()).toJson(QJsonDocument::Compact);
const QString SETTINGS_PARSED = "Settings parsed successfully. KOVA Tavrin's settings have been updated.";

QTextDocument* output(MainWindow& window)
{
    return window.findChild<QTextBrowser*>("outputBrowser")->document();
}

QStringList paragraphs(MainWindow& window)
{
    QStringList texts;
    for (QTextBlock block = output(window)->begin(); block.isValid(); block = block.next())
        texts << block.text();
    return texts;
}

QString lastParagraph(MainWindow& window)
{
    return output(window)->lastBlock().text();
}

enum class Style { Bold, Italic, Plain };

Style styleOf(const QTextBlock& block)
{
    const QTextCharFormat format = block.begin().fragment().charFormat();
    if (format.fontWeight() == QFont::Bold)
        return Style::Bold;
    return format.fontItalic() ? Style::Italic : Style::Plain;
}

QTabWidget* tabs(MainWindow& window)
{
    return window.findChild<QTabWidget*>("tabWidget");
}

QMenu* commandsMenu(MainWindow& window)
{
    return window.findChild<QMenu*>("menuCommands");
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

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startWithoutServer();
    void startWithServer();
    void windowIconFromWorkingDirectory();
    void framing_data();
    void framing();
    void largeResponse();
    void severalResponsesInOneNotification();
    void responsesAreNotRichText();
    void refusedWhileAwaitingResponse();
    void connectionLostMidResponse();
    void emptyConsoleLineSendsOneNul();
    void oneRetryChain();

private:
    // A window connected to the server, its on-connect settings request answered.
    std::unique_ptr<MainWindow> connectedWindow();

    std::unique_ptr<FakeCommandServer> server;
};

void MainWindowTest::initTestCase()
{
    // Every test needs the port free: the window connects to whatever listens there.
    const QString unavailable = FakeCommandServer::portUnavailable("the tests");
    if (!unavailable.isEmpty())
        QFAIL(qPrintable(unavailable));
}

void MainWindowTest::init()
{
    server = std::make_unique<FakeCommandServer>();
    server->setAnswer("printSettings json", {FakeCommandServer::frame(SETTINGS_STAND_IN)});
}

void MainWindowTest::cleanup()
{
    server.reset();
}

std::unique_ptr<MainWindow> MainWindowTest::connectedWindow()
{
    if (!server->listen())
        return nullptr;
    auto window = std::make_unique<MainWindow>();
    window->show();
    if (!window->isConnected() || !QTest::qWaitFor([&] { return lastParagraph(*window) == SETTINGS_PARSED; }))
        return nullptr;
    return window;
}

void MainWindowTest::startWithoutServer()
{
    MainWindow window;
    window.show();

    QCOMPARE(window.windowTitle(), QString("KOVA Tavrin"));
    // The form asks for 1024 x 576; the window grows to the height its region pages need.
    QCOMPARE(window.width(), 1024);
    QVERIFY(window.height() >= 576);
    auto* splitter = window.findChild<QSplitter*>("splitter");
    QCOMPARE(splitter->widget(0), tabs(window));
    QCOMPARE(splitter->widget(1)->objectName(), QString("console"));
    QCOMPARE(tabs(window)->currentIndex(), 0);
    QCOMPARE(tabs(window)->currentWidget()->objectName(), QString("generalSettingsTab"));
    QCOMPARE(tabs(window)->tabText(0), QString("General"));
    QVERIFY(window.statusBar());

    QCOMPARE(paragraphs(window), QStringList(INTRODUCTION) << UNABLE);
    const QList<Style> styles{Style::Bold, Style::Bold, Style::Italic, Style::Plain, Style::Bold, Style::Bold};
    QTextBlock block = output(window)->begin();
    for (Style style : styles) {
        QCOMPARE(styleOf(block), style);
        block = block.next();
    }
    QVERIFY(!tabs(window)->isEnabled());
    QVERIFY(commandsMenu(window)->isEnabled());
    QVERIFY(!window.isConnected());

    // A typed line is refused, stays in the line until the box closes, and is kept in the history.
    auto* line = window.findChild<CommandLine*>("commandLineEdit");
    QString lineWhileBoxOpen;
    MessageBoxCloser closer([&] { lineWhileBoxOpen = line->text(); });
    QTest::keyClicks(line, "version");
    QTest::keyClick(line, Qt::Key_Return);
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes.at(0).title, QString("Cannot Send Command"));
    QCOMPARE(closer.boxes.at(0).text, NOT_CONNECTED);
    QCOMPARE(lineWhileBoxOpen, QString("version"));
    QCOMPARE(line->text(), QString());
    QCOMPARE(lastParagraph(window), UNABLE); // nothing printed for the refused command
    QTest::keyClick(line, Qt::Key_Up);
    QCOMPARE(line->text(), QString("version"));
}

void MainWindowTest::startWithServer()
{
    server->setAnswer("printSettings json", {FakeCommandServer::frame(FakeCommandServer::settingsJson())});
    QVERIFY(server->listen());
    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(window->isConnected());
    QVERIFY(tabs(*window)->isEnabled());
    QVERIFY(commandsMenu(*window)->isEnabled());

    const QStringList settingsLines = QString::fromUtf8(FakeCommandServer::settingsJson()).split('\n');
    QTRY_COMPARE(paragraphs(*window),
                 QStringList(INTRODUCTION) << ESTABLISHED << "printSettings json" << settingsLines << SETTINGS_PARSED);
    QCOMPARE(server->commands(), QList<QByteArray>{"printSettings json"});
    QCOMPARE(server->receivedBytes(), QByteArray("printSettings json\0", 19));
    QTextBlock command = output(*window)->findBlockByNumber(INTRODUCTION.size() + 1);
    QCOMPARE(styleOf(command.previous()), Style::Bold);
    QCOMPARE(styleOf(command), Style::Italic);
    QCOMPARE(styleOf(command.next()), Style::Plain);

    // Closing the window closes the connection quietly.
    window.reset();
    QTRY_VERIFY(!server->hasClient());
}

void MainWindowTest::windowIconFromWorkingDirectory()
{
    const QString start = QDir::currentPath();
    QTemporaryDir withIcon;
    QTemporaryDir withoutIcon;
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(withIcon.filePath("Tavrin Icon.png")));

    const auto hasIcon = [] { return !MainWindow().windowIcon().pixmap(16).isNull(); };
    QVERIFY(QDir::setCurrent(withIcon.path()));
    const bool withIconHasIcon = hasIcon();
    QVERIFY(QDir::setCurrent(withoutIcon.path()));
    MessageBoxCloser closer;
    const bool withoutIconHasIcon = hasIcon();
    QVERIFY(QDir::setCurrent(start));
    QVERIFY(closer.boxes.isEmpty());

    QVERIFY(withIconHasIcon);
    QVERIFY(!withoutIconHasIcon);
}

void MainWindowTest::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces"); // written one by one, a pause apart
    QTest::addColumn<QString>("expected");

    const QByteArray longLine = QByteArray("0123456789").repeated(60); // 600 bytes with its line break
    QTest::newRow("one line") << QList<QByteArray>{"abc\nEOF\n"} << "abc";
    QTest::newRow("terminator alone") << QList<QByteArray>{"EOF\n"} << "";
    QTest::newRow("only one line break removed") << QList<QByteArray>{"a\n\nEOF\n"} << "a\n";
    QTest::newRow("long line in pieces")
        << QList<QByteArray>{longLine.left(254), longLine.mid(254, 254), longLine.mid(508) + "\nEOF\n"}
        << QString::fromLatin1(longLine);
    QTest::newRow("two-byte character split")
        << QList<QByteArray>{"caf\xC3", "\xA9\nEOF\n"} << QString::fromUtf8("caf\xC3\xA9");
    QTest::newRow("four-byte character in three pieces")
        << QList<QByteArray>{"\xF0\x9F", "\x98", "\x80 smile\nEOF\n"} << QString::fromUtf8("\xF0\x9F\x98\x80 smile");
    QTest::newRow("EOFx is content") << QList<QByteArray>{"EOFx\nEOF\n"} << "EOFx";
    QTest::newRow("EOFx as the last bytes buffered") << QList<QByteArray>{"EOFx", "\nEOF\n"} << "EOFx";
    QTest::newRow("long line ending in EOF is content")
        << QList<QByteArray>{QByteArray(254, 'x') + "EOF\nEOF\n"} << QString(254, 'x') + "EOF";
    QTest::newRow("terminator split after EO") << QList<QByteArray>{"abc\nEO", "F\n"} << "abc";
    QTest::newRow("terminator split before its line break") << QList<QByteArray>{"abc\nEOF", "\n"} << "abc";
    QTest::newRow("every byte alone") << QList<QByteArray>{"a", "b", "\n", "E", "O", "F", "\n"} << "ab";
    QTest::newRow("carriage return terminator is content") << QList<QByteArray>{"EOF\r\nEOF\n"} << "EOF\r";
    QTest::newRow("NUL inside a line") << QList<QByteArray>{QByteArray("a\0b\nEOF\n", 8)}
                                       << QString::fromUtf8("a\0b", 3);
    QTest::newRow("bytes that are not UTF-8")
        << QList<QByteArray>{"\xFF ok \xC3(\nEOF\n"} << QString::fromUtf8("\xEF\xBF\xBD ok \xEF\xBF\xBD(");
}

void MainWindowTest::framing()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QString, expected);

    server->setAnswer("probe", pieces);
    const auto window = connectedWindow();
    QVERIFY(window);

    Responses responses;
    window->sendCommand("probe", responses.callback());
    QTRY_COMPARE(responses.received.size(), 1);
    QCOMPARE(responses.received.at(0), expected);
    // The console shows the same text (the rich-text view keeps no carriage returns).
    if (!expected.contains('\r'))
        QVERIFY(output(*window)->toPlainText().endsWith("\nprobe\n" + expected));

    // The exchange is over: the next command is accepted and answered.
    server->setAnswer("next", {"done\nEOF\n"});
    window->sendCommand("next", responses.callback());
    QTRY_COMPARE(responses.received, (QStringList{expected, "done"}));
}

// The processor time that this program has used, in seconds, which a busy machine does not
// stretch as it stretches the clock. Windows' clock() counts the clock's time.
static double processorSeconds()
{
#ifdef _WIN32
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user))
        return 0;
    const auto ticks = [](FILETIME time) { return quint64(time.dwHighDateTime) << 32 | time.dwLowDateTime; };
    return double(ticks(kernel) + ticks(user)) / 1e7;
#else
    return double(std::clock()) / CLOCKS_PER_SEC;
#endif
}

void MainWindowTest::largeResponse()
{
    // Lines of many lengths with multi-byte characters, and lines of one long word,
    // far longer than any read and than the console is wide.
    QByteArray text;
    for (int i = 0; text.size() < 4'000'000; ++i) {
        text += QByteArray::number(i) + ' ' + QByteArray("\xC3\xA9t\xC3\xA9 -").repeated((i * 37) % 500);
        if (i % 500 == 0)
            text += QByteArray(1'000'000, 'L');
        text += '\n';
    }
    text.chop(1);
    const QByteArray response = FakeCommandServer::frame(text);
    server->setAnswer("big", {response.left(1'000'001), response.mid(1'000'001)});
    const auto window = connectedWindow();
    QVERIFY(window);

    Responses responses;
    const double start = processorSeconds();
    window->sendCommand("big", responses.callback());
    // Linear handling takes about a second; word-wrapping a long word in every line
    // it fills would take minutes. Counted in processor time.
    QTRY_COMPARE_WITH_TIMEOUT(responses.received.size(), 1, 60000);
    const double seconds = processorSeconds() - start;
    QVERIFY2(seconds < 15, qPrintable(QString::number(seconds)));
    QCOMPARE(responses.received.at(0), QString::fromUtf8(text));

    // The console shows the first part of it and says so.
    const QString shown = QString::fromUtf8(text).left(CommandConsole::MAX_SHOWN_RESPONSE);
    const QString console = output(*window)->toPlainText();
    QVERIFY(console.mid(console.lastIndexOf("\nbig\n") + 5).startsWith(shown + '\n'));
    QVERIFY(lastParagraph(*window).startsWith("The response is "));
    QCOMPARE(styleOf(output(*window)->lastBlock()), Style::Bold);
}

void MainWindowTest::severalResponsesInOneNotification()
{
    const auto window = connectedWindow();
    QVERIFY(window);

    // A command without a callback, then one with: the first response goes to the callback,
    // which sends a follow-up that takes the second response from the same notification.
    Responses second;
    Responses third;
    window->sendCommand("first", nullptr);
    window->sendCommand("second", [&](const QString& response) {
        second.received << response;
        window->sendCommand("third", third.callback());
    });
    QTRY_COMPARE(server->commands().size(), 3);
    server->send("one\nEOF\ntwo\nEOF\nthree\nEOF\n");

    QTRY_COMPARE(paragraphs(*window).mid(paragraphs(*window).size() - 6),
                 (QStringList{"first", "second", "one", "third", "two", "three"}));
    QCOMPARE(second.received, QStringList{"one"});
    QCOMPARE(third.received, QStringList{"two"});
    QTRY_COMPARE(server->commands().last(), QByteArray("third"));
}

void MainWindowTest::responsesAreNotRichText()
{
    server->setAnswer("markup", {"<b>bold?</b> &amp; a<b\n<p>para</p>\nEOF\n"});
    const auto window = connectedWindow();
    QVERIFY(window);

    window->sendCommand("markup", nullptr);
    QTRY_COMPARE(lastParagraph(*window), QString("<p>para</p>"));
    const QTextBlock last = output(*window)->lastBlock();
    QCOMPARE(last.previous().text(), QString("<b>bold?</b> &amp; a<b"));
    QCOMPARE(styleOf(last.previous()), Style::Plain);
    QCOMPARE(styleOf(last), Style::Plain);
}

void MainWindowTest::refusedWhileAwaitingResponse()
{
    const auto window = connectedWindow();
    QVERIFY(window);

    Responses responses;
    window->sendCommand("silent", responses.callback()); // the server never answers it
    QTRY_COMPARE(server->commands().last(), QByteArray("silent"));
    QTest::qWait(100);
    {
        MessageBoxCloser closer;
        window->sendCommand("other", nullptr);
        window->fetchSettings();
        QCOMPARE(closer.boxes.size(), 2);
        for (const MessageBoxCloser::Box& box : closer.boxes) {
            QCOMPARE(box.title, QString("Cannot Send Command"));
            QCOMPARE(box.text, STILL_WAITING);
        }
    }
    QCOMPARE(lastParagraph(*window), QString("silent"));
    QTest::qWait(50);
    QCOMPARE(server->commands().last(), QByteArray("silent"));

    // A late answer still reaches the callback, and sending works again. Nothing of the
    // refused commands went out before it, however late.
    server->send("late\nEOF\n");
    QTRY_COMPARE(responses.received, QStringList{"late"});
    window->sendCommand("other", nullptr);
    QTRY_COMPARE(server->commands(), (QList<QByteArray>{"printSettings json", "silent", "other"}));
}

void MainWindowTest::connectionLostMidResponse()
{
    const auto window = connectedWindow();
    QVERIFY(window);

    Responses dropped;
    window->sendCommand("slow", dropped.callback());
    QTRY_COMPARE(server->commands().last(), QByteArray("slow"));
    server->send("partial line\nmore");
    QTest::qWait(50);
    server->dropClient();

    QTRY_COMPARE(lastParagraph(*window), LOST);
    QCOMPARE(styleOf(output(*window)->lastBlock()), Style::Bold);
    QCOMPARE(output(*window)->lastBlock().previous().text(), QString("slow"));
    QVERIFY(!tabs(*window)->isEnabled());
    QVERIFY(!commandsMenu(*window)->isEnabled());
    {
        MessageBoxCloser closer;
        window->sendCommand("version", nullptr);
        QCOMPARE(closer.boxes.size(), 1);
        QCOMPARE(closer.boxes.at(0).text, NOT_CONNECTED);
    }

    // Reconnecting fetches the settings; nothing of the lost response is left over.
    window->connectToCommandServer();
    QVERIFY(window->isConnected());
    QTRY_COMPARE(lastParagraph(*window), SETTINGS_PARSED);
    const QStringList shown = paragraphs(*window);
    QCOMPARE(shown.mid(shown.size() - 5), (QStringList{LOST, ESTABLISHED, "printSettings json",
                                                        QString::fromUtf8(SETTINGS_STAND_IN), SETTINGS_PARSED}));
    QVERIFY(tabs(*window)->isEnabled());
    QVERIFY(commandsMenu(*window)->isEnabled());
    QVERIFY(dropped.received.isEmpty());
}

void MainWindowTest::emptyConsoleLineSendsOneNul()
{
    const auto window = connectedWindow();
    QVERIFY(window);

    QTest::keyClick(window->findChild<CommandLine*>("commandLineEdit"), Qt::Key_Return);
    QTRY_COMPARE(server->commands().size(), 2);
    QCOMPARE(server->receivedBytes(), QByteArray("printSettings json\0\0", 20));
    QCOMPARE(lastParagraph(*window), QString()); // the empty command, echoed
    QCOMPARE(output(*window)->lastBlock().previous().text(), SETTINGS_PARSED);
}

void MainWindowTest::oneRetryChain()
{
    MainWindow window;
    const auto failures = [&] { return paragraphs(window).count(UNABLE); };
    QCOMPARE(failures(), 1);

    // Two more immediate attempts while a retry is pending, as Reconnect makes them.
    window.connectToCommandServer();
    window.connectToCommandServer();
    QCOMPARE(failures(), 3);

    // One retry follows about ten seconds later, not one per failed attempt. (The waits
    // end as soon as it comes; their bounds are for a machine that is very busy.)
    QTRY_COMPARE_WITH_TIMEOUT(failures(), 4, 40000);
    QTest::qWait(1000);
    QCOMPARE(failures(), 4);

    // The chain goes on and connects once the server is up.
    QVERIFY(server->listen());
    QTRY_VERIFY_WITH_TIMEOUT(window.isConnected(), 40000);
    QCOMPARE(failures(), 4);
    QTRY_COMPARE(lastParagraph(window), SETTINGS_PARSED);
}

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
