/*
 * Qt Test cases for the CommandConsole widget, driven through its child widgets found by object
 * name: the CommandLine "commandLineEdit", the "sendButton" and the "outputBrowser" QTextBrowser.
 * The first group sends lines with Return or the button and checks the commandSend signal and the
 * Up/Down history walk, including the seekHistory signal. The second group calls printInfo,
 * printCommand, printResponse and print, then inspects the browser's QTextDocument paragraph by
 * paragraph and fragment by fragment. The layout tests first show the console at a fixed size and
 * wait for the document width to match the viewport, then force a full layout before reading line
 * counts.
 */
#include "CommandConsole.h"
#include "CommandLine.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextBrowser>
#include <QtTest>

namespace {

// Every helper reaches the output through the child named outputBrowser, so these tests depend on
// that object name.
QTextDocument* output(CommandConsole& console)
{
    return console.findChild<QTextBrowser*>("outputBrowser")->document();
}

// Gives one string per QTextBlock in document order; an empty paragraph gives an empty string,
// which is how blank response lines show up in the comparisons.
QStringList paragraphs(CommandConsole& console)
{
    QStringList texts;
    for (QTextBlock block = output(console)->begin(); block.isValid(); block = block.next())
        texts << block.text();
    return texts;
}

// The text and character format of every fragment of the last paragraph.
QList<QTextFragment> lastParagraphFragments(CommandConsole& console)
{
    // Fragments split wherever the character format changes, so the count is the number of format
    // runs in the paragraph.
    QList<QTextFragment> fragments;
    const QTextBlock block = output(console)->lastBlock();
    for (auto it = block.begin(); !it.atEnd(); ++it)
        fragments << it.fragment();
    return fragments;
}

// A word of the given length without a place to break.
QString hex(int length)
{
    // For length 20, the 16-character pattern is repeated twice (32 characters) and cut to the
    // first 20; the result never contains a space.
    return QString("0123456789abcdef").repeated(length / 16 + 1).left(length);
}

// Sends the event directly instead of using QTest::keyClick so the autoRepeat flag can be set;
// only a press is sent, with no release.
void pressKey(QWidget* widget, Qt::Key key, bool autoRepeat = false)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(widget, &press);
}

} // namespace

class CommandConsoleTest : public QObject
{
    Q_OBJECT

private slots:
    void sendingEmitsStoresAndClears();
    void historyWalk_data();
    void historyWalk();
    void heldKeyMovesOneStep();
    void emptyHistoryLeavesTheLineAlone();
    void noticesKeepTheirMarkup();
    void commandsAreShownAsSent();
    void responsesAreShownAsReceived();
    void longResponseIsShownInPart();
    void longLinesWrapWithinTheView_data();
    void longLinesWrapWithinTheView();
    void anUnwrappedLineLeavesTheNextOnesWrapped_data();
    void anUnwrappedLineLeavesTheNextOnesWrapped();
};

void CommandConsoleTest::sendingEmitsStoresAndClears()
{
    CommandConsole console;
    auto* line = console.findChild<CommandLine*>("commandLineEdit");
    // The spy records the arguments of each commandSend emission in order, so at(n).at(0) is the
    // nth sent text.
    QSignalSpy sent(&console, &CommandConsole::commandSend);

    QTest::keyClicks(line, "version");
    QTest::keyClick(line, Qt::Key_Return);
    QTest::keyClick(line, Qt::Key_Return); // an empty line is sent and stored too
    line->setText("  spaced  ");
    QTest::mouseClick(console.findChild<QPushButton*>("sendButton"), Qt::LeftButton);

    QCOMPARE(sent.count(), 3);
    QCOMPARE(sent.at(0).at(0).toString(), QString("version"));
    QCOMPARE(sent.at(1).at(0).toString(), QString(""));
    QCOMPARE(sent.at(2).at(0).toString(), QString("  spaced  "));
    // The line is cleared after each send, whether it came from Return or from the button.
    QCOMPARE(line->text(), QString());

    // Walking up passes the empty entry: all three lines are in the history, untrimmed.
    pressKey(line, Qt::Key_Up);
    QCOMPARE(line->text(), QString("  spaced  "));
    pressKey(line, Qt::Key_Up);
    QCOMPARE(line->text(), QString(""));
    pressKey(line, Qt::Key_Up);
    QCOMPARE(line->text(), QString("version"));
}

// Each row replays the keys one character at a time, and shown lists the line text after each key,
// so the rows fix how both directions wrap around the ends.
void CommandConsoleTest::historyWalk_data()
{
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("keys"); // U for Up, D for Down
    QTest::addColumn<QStringList>("shown");

    const QStringList abc{"a", "b", "c"};
    QTest::newRow("up from the newest wraps to it") << abc << "UUUU" << QStringList{"c", "b", "a", "c"};
    QTest::newRow("down on the newest goes to the oldest") << abc << "UUUUD" << QStringList{"c", "b", "a", "c", "a"};
    QTest::newRow("down right after a send shows the second-oldest") << abc << "D" << QStringList{"b"};
    QTest::newRow("up and down return") << abc << "UUDD" << QStringList{"c", "b", "c", "a"};
    QTest::newRow("one entry") << QStringList{"x"} << "UUDDU" << QStringList{"x", "x", "x", "x", "x"};
    // Duplicate sends stay as separate entries, so walking up from "y" meets "x" twice.
    QTest::newRow("repeated lines are kept") << QStringList{"x", "x", "y"} << "UUU" << QStringList{"y", "x", "x"};
}

void CommandConsoleTest::historyWalk()
{
    QFETCH(QStringList, sent);
    QFETCH(QString, keys);
    QFETCH(QStringList, shown);

    CommandConsole console;
    auto* line = console.findChild<CommandLine*>("commandLineEdit");
    for (const QString& text : sent) {
        line->setText(text);
        QTest::keyClick(line, Qt::Key_Return);
    }
    // The first step replaces this unsent text, and it never appears later in the walk.
    line->setText("typed but not sent"); // replaced by the first step

    QStringList seen;
    for (QChar key : keys) {
        pressKey(line, key == 'U' ? Qt::Key_Up : Qt::Key_Down);
        seen << line->text();
    }
    QCOMPARE(seen, shown);
}

void CommandConsoleTest::heldKeyMovesOneStep()
{
    CommandConsole console;
    auto* line = console.findChild<CommandLine*>("commandLineEdit");
    for (const char* text : {"a", "b", "c"}) {
        line->setText(text);
        QTest::keyClick(line, Qt::Key_Return);
    }
    // Created after the sends so that only the key presses below are counted.
    QSignalSpy seeks(line, &CommandLine::seekHistory);

    pressKey(line, Qt::Key_Up);
    for (int i = 0; i < 5; ++i)
        pressKey(line, Qt::Key_Up, true);

    // One real press and five auto-repeated presses produce a single seek with step -1; in every
    // case Up moves toward older entries.
    QCOMPARE(seeks.count(), 1);
    QCOMPARE(seeks.at(0).at(0).toInt(), -1);
    QCOMPARE(line->text(), QString("c"));
}

// With nothing sent, Up and Down change nothing, and the cursor stays at the end, since the later
// typing appends.
void CommandConsoleTest::emptyHistoryLeavesTheLineAlone()
{
    CommandConsole console;
    auto* line = console.findChild<CommandLine*>("commandLineEdit");
    QTest::keyClicks(line, "partial");
    pressKey(line, Qt::Key_Up);
    pressKey(line, Qt::Key_Down);
    QCOMPARE(line->text(), QString("partial"));
    QTest::keyClicks(line, " text");
    QCOMPARE(line->text(), QString("partial text"));
}

void CommandConsoleTest::noticesKeepTheirMarkup()
{
    CommandConsole console;
    console.printInfo("Saved <i>all</i> settings");

    // printInfo treats its text as markup, so the tags vanish from the paragraph text.
    QCOMPARE(paragraphs(console), QStringList{"Saved all settings"});
    const QList<QTextFragment> fragments = lastParagraphFragments(console);
    // Three runs: the text before the italic part, the italic word, and the text after; all three
    // are bold.
    QCOMPARE(fragments.size(), 3);
    for (const QTextFragment& fragment : fragments)
        QCOMPARE(fragment.charFormat().fontWeight(), int(QFont::Bold));
    QCOMPARE(fragments.at(1).text(), QString("all"));
    QVERIFY(fragments.at(1).charFormat().fontItalic());
    QVERIFY(!fragments.at(0).charFormat().fontItalic());
}

void CommandConsoleTest::commandsAreShownAsSent()
{
    CommandConsole console;
    // Quotes, an ampersand and angle brackets would be altered if read as markup; the paragraph
    // must match the string exactly.
    const QString command = "loadSettingsFile \"C:/Mods & More/<new>.ini\"";
    console.printCommand(command);

    QCOMPARE(paragraphs(console), QStringList{command});
    const QList<QTextFragment> fragments = lastParagraphFragments(console);
    QCOMPARE(fragments.size(), 1);
    QVERIFY(fragments.at(0).charFormat().fontItalic());
    QVERIFY(fragments.at(0).charFormat().fontWeight() != int(QFont::Bold));
}

void CommandConsoleTest::responsesAreShownAsReceived()
{
    CommandConsole console;
    console.printInfo("notice");
    // Markup-like text, entities, spacing and several lines, from the server.
    const QString response = "<b>not bold</b> &amp; a<b & c\n  indented\tline\n\n&lt;end&gt;";
    console.printResponse(response);

    // Each newline starts a new paragraph, entities stay undecoded, and leading spaces and tabs
    // are kept.
    QCOMPARE(paragraphs(console),
             (QStringList{"notice", "<b>not bold</b> &amp; a<b & c", "  indented\tline", "", "&lt;end&gt;"}));
    // The bold notice before it does not leak into the response.
    for (QTextBlock block = output(console)->begin().next(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            QVERIFY(it.fragment().charFormat().fontWeight() != int(QFont::Bold));
    }
}

void CommandConsoleTest::longResponseIsShownInPart()
{
    CommandConsole console;
    // The cut falls inside the surrogate pair of the emoji, so it moves before it.
    const QString head(CommandConsole::MAX_SHOWN_RESPONSE - 1, 'a');
    console.printResponse(head + QString::fromUtf8("\xF0\x9F\x98\x80") + "\ntail");

    QCOMPARE(output(console)->blockCount(), 2);
    QCOMPARE(output(console)->firstBlock().text(), head);
    const QString notice = output(console)->lastBlock().text();
    QVERIFY2(notice.startsWith("The response is "), qPrintable(notice));
    // QLocale formats numbers with group separators, so the notice is matched in the same locale
    // form.
    QVERIFY(notice.contains(QLocale().toString(CommandConsole::MAX_SHOWN_RESPONSE + 6)));
    QVERIFY(notice.contains(QLocale().toString(CommandConsole::MAX_SHOWN_RESPONSE - 1)));
    QCOMPARE(lastParagraphFragments(console).at(0).charFormat().fontWeight(), int(QFont::Bold));
}

void CommandConsoleTest::longLinesWrapWithinTheView_data()
{
    QTest::addColumn<QStringList>("lines");
    // Per line: W wraps between words only, A wraps also inside a word, U stays one line.
    QTest::addColumn<QString>("wrapping");

    // The text mixes a non-ASCII letter, an equals sign and a comma with spaces, so it breaks only
    // at spaces.
    const QString words = QString("spring r\u00E9ponse mass=4.5, ").repeated(100);

    // Compact JSON of strings has no place to break between words.
    QStringList names;
    for (int i = 0; i < 250; ++i)
        names << QString("\"spring%1\"").arg(i);
    // 250 quoted names joined by commas leave no spaces, so only breaks inside words can keep the
    // line within the view.
    QTest::newRow("compact JSON without blanks") << QStringList{"[" + names.join(',') + "]"} << "A";
    QTest::newRow("words") << QStringList{words} << "W";
    QTest::newRow("a word too long to wrap") << QStringList{words, hex(20'000), words} << "WUW";
    // No-break spaces give no break points, so this line stays on one visual line.
    QTest::newRow("words joined by no-break spaces") << QStringList{QString("spring\u00A0").repeated(3'000)} << "U";

    // The first lines of long words use up the response's budget; later lines of words wrap.
    constexpr int LENGTH = 5'000;
    // The test charges each LENGTH-character line LENGTH squared against WRAP_BUDGET; the check
    // keeps the count between 2 and 11, so the row mixes wrapped and unwrapped lines.
    const int withinBudget = int(CommandConsole::WRAP_BUDGET / (qint64(LENGTH) * LENGTH));
    QVERIFY(withinBudget > 1 && withinBudget < 12);
    QStringList longWords;
    for (int i = 0; i < 12; ++i)
        longWords << hex(LENGTH);
    QTest::newRow("long words past the budget")
        << (longWords << words) << QString(withinBudget, 'A') + QString(12 - withinBudget, 'U') + "W";
}

void CommandConsoleTest::longLinesWrapWithinTheView()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, wrapping);

    CommandConsole console;
    // A fixed size, then waiting for the window to be exposed, gives the viewport a real width
    // before any text arrives.
    console.resize(400, 300);
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    auto* browser = console.findChild<QTextBrowser*>("outputBrowser");
    console.printResponse(lines.join('\n'));

    // Once the view has taken its final width, lay out the whole document.
    QTextDocument* document = output(console);
    // Polls until the document width follows the viewport; asking for the last block's rectangle
    // then lays out every block, so block.layout() has its lines.
    QTRY_COMPARE(document->textWidth(), qreal(browser->viewport()->width()));
    document->documentLayout()->blockBoundingRect(document->lastBlock());

    QCOMPARE(paragraphs(console), lines);
    QTextBlock block = document->firstBlock();
    for (int i = 0; i < lines.size(); ++i, block = block.next()) {
        const QTextLayout* layout = block.layout();
        const QString where = QString("line %1, laid out in %2 lines").arg(i).arg(layout->lineCount());
        if (wrapping[i] == 'U') {
            QVERIFY2(layout->lineCount() == 1, qPrintable(where));
            continue;
        }
        // More than five lines shows the text really wrapped rather than just fitting.
        QVERIFY2(layout->lineCount() > 5, qPrintable(where));
        for (int j = 0; j < layout->lineCount(); ++j) {
            const QTextLine line = layout->lineAt(j);
            QVERIFY2(line.naturalTextWidth() <= browser->viewport()->width(), qPrintable(where));
            // For word wrapping, each continuation line must start right after a space, so no
            // break falls inside a word.
            if (wrapping[i] == 'W' && j > 0)
                QCOMPARE(lines[i].at(line.textStart() - 1), QChar(' '));
        }
    }
    // The horizontal scroll bar takes its range from the size that the layout reports, from
    // a timer, once it has laid out the whole document: wait for it.
    const auto overhang = [&] {
        // How far the laid-out document is wider than the viewport, clamped at 0; only an
        // unwrapped line can make it positive.
        return qMax(0, document->documentLayout()->documentSize().toSize().width() - browser->viewport()->width());
    };
    QCOMPARE(overhang() > 0, wrapping.contains('U'));
    QTRY_COMPARE(browser->horizontalScrollBar()->maximum(), overhang());
}

void CommandConsoleTest::anUnwrappedLineLeavesTheNextOnesWrapped_data()
{
    QTest::addColumn<bool>("isCommand");
    QTest::addColumn<int>("wordLength");
    QTest::addColumn<bool>("wraps");

    // A 20,000-character word is past the budget whether it is printed as a response or as a
    // command; a 10,000-character command still wraps.
    QTest::newRow("response past the budget") << false << 20'000 << false;
    QTest::newRow("command past the budget") << true << 20'000 << false;
    QTest::newRow("command within the budget") << true << 10'000 << true;
}

void CommandConsoleTest::anUnwrappedLineLeavesTheNextOnesWrapped()
{
    QFETCH(bool, isCommand);
    QFETCH(int, wordLength);
    QFETCH(bool, wraps);

    CommandConsole console;
    console.resize(400, 300);
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    auto* browser = console.findChild<QTextBrowser*>("outputBrowser");

    // The long word becomes paragraph 0; the four prints after it each add one paragraph of short
    // words that must still wrap.
    if (isCommand)
        console.printCommand(hex(wordLength));
    else
        console.printResponse(hex(wordLength));
    const QString words = QString("this is a normal command with many short words that should wrap ").repeated(4);
    console.printInfo("Notice: " + words);
    console.printCommand(words);
    console.printResponse("Response: " + words);
    console.print("Printed: " + words);

    // Once the view has taken its final width, lay out the whole document.
    QTextDocument* document = output(console);
    QTRY_COMPARE(document->textWidth(), qreal(browser->viewport()->width()));
    document->documentLayout()->blockBoundingRect(document->lastBlock());

    // Five paragraphs: one for the long word and one for each print call.
    QCOMPARE(document->blockCount(), 5);
    int i = 0;
    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next(), ++i) {
        const QTextLayout* layout = block.layout();
        const QString where = QString("paragraph %1, laid out in %2 lines").arg(i).arg(layout->lineCount());
        // Only paragraph 0 may stay on one line, and only for the rows past the budget.
        if (i == 0 && !wraps) {
            QVERIFY2(layout->lineCount() == 1, qPrintable(where));
            continue;
        }
        QVERIFY2(layout->lineCount() > 1, qPrintable(where));
        for (int j = 0; j < layout->lineCount(); ++j)
            QVERIFY2(layout->lineAt(j).naturalTextWidth() <= document->textWidth(), qPrintable(where));
    }
}

// QTEST_MAIN supplies main with an application object, and the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(CommandConsoleTest)
#include "CommandConsoleTest.moc"
