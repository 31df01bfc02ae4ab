/*
 * Tests DebugFlagWidget, which turns a JSON object reply into a list of checkable flag items and
 * emits signals when an item is toggled or the Update button is clicked. Before each test function
 * and data row, init shows a fresh widget, and cleanup destroys it afterwards. So no list
 * contents, signal blocking or spy can leak between tests. The helpers find the list by object
 * name and items by exact text, and signals are observed with QSignalSpy.
 */
#include "DebugFlagWidget.h"
#include "ParseError.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextCodec>
#include <QtTest>

#include <memory>

namespace {

// The exact rich text the label must show, both in form() and after a language change. Any change
// to the form's markup must be made here too.
const char* const LABEL_TEXT =
    "<html><head/><body><p><span style=\" font-weight:600; color:#000000;\">Don't touch anything "
    "here unless you know what you're doing!</span></p><p><span style=\" font-weight:400; "
    "color:#000000;\">Changing something here could cause serious problems, from crashing your "
    "game to worse. That being said, click the &quot;Update&quot; button below to load all known "
    "debug flags at this time.</span></p></body></html>";

} // namespace

class DebugFlagWidgetTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void form();
    void languageChangeRestoresTexts();
    void flagState_data();
    void flagState();
    void namesInCharacterCodeOrderAndIntact();
    void parseReplacesTheList();
    void rebuildingEmitsNothing();
    void keepsPreviousBlockingState_data();
    void keepsPreviousBlockingState();
    void badReply_data();
    void badReply();
    void userToggleEmitsOnce_data();
    void userToggleEmitsOnce();
    void updateButtonRequestsUpdate();

private:
    QListWidget* list() const;
    QStringList names() const;
    QListWidgetItem* item(const QString& name) const;
    void clickCheckBox(QListWidgetItem* item) const;

    // Owned here, so that cleanup can delete it before the next test's init creates another.
    std::unique_ptr<DebugFlagWidget> widget;
};

void DebugFlagWidgetTest::initTestCase()
{
    // The local 8-bit encoding of a Windows system with a Western code page: names outside
    // ASCII only survive when the reply is read as UTF-8.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("Windows-1252"));
}

void DebugFlagWidgetTest::init()
{
    widget = std::make_unique<DebugFlagWidget>();
    widget->show();
    // Waiting until the window is exposed gives list items real visual rects, which clickCheckBox
    // needs so that its clicks land on a drawn viewport.
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
}

void DebugFlagWidgetTest::cleanup()
{
    widget.reset();
}

QListWidget* DebugFlagWidgetTest::list() const
{
    // The list is looked up on every call, so it returns null if the form has no child of that
    // name; form() checks for that.
    return widget->findChild<QListWidget*>(QStringLiteral("debugFlagList"));
}

QStringList DebugFlagWidgetTest::names() const
{
    QStringList texts;
    for (int row = 0; row < list()->count(); ++row)
        texts << list()->item(row)->text();
    return texts;
}

QListWidgetItem* DebugFlagWidgetTest::item(const QString& name) const
{
    const QList<QListWidgetItem*> found = list()->findItems(name, Qt::MatchExactly);
    // Returns null both for a missing name and for a name that appears more than once, so a
    // duplicate item fails a QVERIFY instead of silently matching one of them.
    return found.size() == 1 ? found.front() : nullptr;
}

// Clicks the check box of an item where the style draws it.
void DebugFlagWidgetTest::clickCheckBox(QListWidgetItem* item) const
{
    QStyleOptionViewItem option;
    option.initFrom(list());
    option.rect = list()->visualItemRect(item);
    // These option fields match how the list draws a checkable item with text. From them,
    // subElementRect places the indicator where it appears on screen, and clicking its centre
    // toggles the item as a user would.
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = item->text();
    option.checkState = item->checkState();
    const QRect box =
        list()->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list());
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
}

void DebugFlagWidgetTest::form()
{
    QCOMPARE(widget->objectName(), QStringLiteral("DebugFlagWidget"));
    QCOMPARE(widget->windowTitle(), QStringLiteral("Form"));

    // A widget that is never shown keeps the size its form sets, while the shown one may be
    // resized by the platform.
    DebugFlagWidget unshown;
    QCOMPARE(unshown.size(), QSize(817, 455));

    auto* label = widget->findChild<QLabel*>(QStringLiteral("debugFlagsLabel"));
    QVERIFY(label);
    QCOMPARE(label->text(), QString::fromUtf8(LABEL_TEXT));
    QVERIFY(label->wordWrap());

    QVERIFY(list());
    QCOMPARE(list()->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(list()->count(), 0);

    auto* update = widget->findChild<QPushButton*>(QStringLiteral("updateButton"));
    QVERIFY(update);
    QCOMPARE(update->text(), QStringLiteral("Update"));

    // Label, list and button from top to bottom.
    QVERIFY(label->geometry().bottom() < list()->geometry().top());
    QVERIFY(list()->geometry().bottom() < update->geometry().top());
}

void DebugFlagWidgetTest::languageChangeRestoresTexts()
{
    auto* update = widget->findChild<QPushButton*>(QStringLiteral("updateButton"));
    auto* label = widget->findChild<QLabel*>(QStringLiteral("debugFlagsLabel"));
    update->setText(QStringLiteral("changed"));
    label->setText(QStringLiteral("changed"));
    widget->setWindowTitle(QStringLiteral("changed"));

    // Sending the event directly must make the widget reapply its form texts, overwriting the
    // three "changed" values set above.
    QEvent languageChange(QEvent::LanguageChange);
    QApplication::sendEvent(widget.get(), &languageChange);

    QCOMPARE(update->text(), QStringLiteral("Update"));
    QCOMPARE(label->text(), QString::fromUtf8(LABEL_TEXT));
    QCOMPARE(widget->windowTitle(), QStringLiteral("Form"));
}

void DebugFlagWidgetTest::flagState_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("checked");

    QTest::newRow("1") << "1" << true;
    QTest::newRow("2") << "2" << true;
    QTest::newRow("-1") << "-1" << true;
    // Integral values within the signed 32-bit range count as on when nonzero. "3.0" also counts,
    // because it is integral even though it is written in decimal notation.
    QTest::newRow("largest 32-bit") << "2147483647" << true;
    QTest::newRow("smallest 32-bit") << "-2147483648" << true;
    QTest::newRow("integral in decimal notation") << "3.0" << true;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("fraction") << "1.5" << false;
    // 2147483648 is one past the largest 32-bit value. 4294967297 would become 1 if it were
    // truncated to 32 bits, so it being unchecked shows that no wrap-around happens.
    QTest::newRow("beyond 32 bits") << "2147483648" << false;
    QTest::newRow("2^32 + 1") << "4294967297" << false;
    QTest::newRow("true") << "true" << false;
    QTest::newRow("string") << "\"1\"" << false;
    QTest::newRow("null") << "null" << false;
    QTest::newRow("array") << "[1]" << false;
    QTest::newRow("object") << "{\"on\": 1}" << false;
}

void DebugFlagWidgetTest::flagState()
{
    QFETCH(QString, value);
    QFETCH(bool, checked);

    // For example, the row "fraction" parses {"flag": 1.5}.
    widget->parse(QStringLiteral("{\"flag\": %1}").arg(value));

    QCOMPARE(names(), QStringList{QStringLiteral("flag")});
    QListWidgetItem* flag = list()->item(0);
    QCOMPARE(flag->checkState(), checked ? Qt::Checked : Qt::Unchecked);
    // Only checkable and enabled, so items can be neither selected nor edited.
    QCOMPARE(flag->flags(),
             Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
}

void DebugFlagWidgetTest::namesInCharacterCodeOrderAndIntact()
{
    widget->parse(QString::fromUtf8(
        u8"{\"b\": 1, \"フラグ\": 1, \"A\": 0, \"Größe\": 2, \"a\": 0, \"Ｚ\": 1, \"😀\": 0}"));

    // Names are sorted by code point, not by UTF-16 unit. 😀 (U+1F600) is stored as the surrogate
    // 0xD83D, yet it comes after Ｚ (U+FF3A). Größe with value 2 is checked like any nonzero
    // integer.
    QCOMPARE(names(), QString::fromUtf8(u8"A Größe a b フラグ Ｚ 😀").split(u' '));
    QCOMPARE(item(QString::fromUtf8(u8"Größe"))->checkState(), Qt::Checked);
    QCOMPARE(item(QString::fromUtf8(u8"フラグ"))->checkState(), Qt::Checked);
    QCOMPARE(item(QString::fromUtf8(u8"😀"))->checkState(), Qt::Unchecked);
}

void DebugFlagWidgetTest::parseReplacesTheList()
{
    const QString reply = QStringLiteral("{\"one\": 1, \"two\": 0}");
    widget->parse(reply);
    // The same reply parsed twice still gives two items, not four, because parse replaces the list
    // rather than appending to it.
    widget->parse(reply);
    QCOMPARE(names(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));

    widget->parse(QStringLiteral("{\"three\": 0}"));
    QCOMPARE(names(), QStringList{QStringLiteral("three")});

    widget->parse(QStringLiteral("{}"));
    QCOMPARE(list()->count(), 0);
}

void DebugFlagWidgetTest::rebuildingEmitsNothing()
{
    QSignalSpy changed(widget.get(), &DebugFlagWidget::onDebugFlagChanged);

    widget->parse(QStringLiteral("{\"a\": 1, \"b\": 0, \"c\": 1}"));
    // Setting the check states while rebuilding must not be reported as a toggle. Afterwards the
    // list's signals must be live again.
    widget->parse(QStringLiteral("{\"a\": 0, \"b\": 1, \"c\": 1}"));

    QCOMPARE(changed.count(), 0);
    QVERIFY(!list()->signalsBlocked());
}

void DebugFlagWidgetTest::keepsPreviousBlockingState_data()
{
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<QString>("reply");

    QTest::newRow("unblocked, valid") << false << "{\"a\": 1}";
    QTest::newRow("unblocked, not JSON") << false << "not JSON";
    QTest::newRow("blocked, valid") << true << "{\"a\": 1}";
    QTest::newRow("blocked, not JSON") << true << "not JSON";
}

void DebugFlagWidgetTest::keepsPreviousBlockingState()
{
    QFETCH(bool, blocked);
    QFETCH(QString, reply);

    // Whatever blocking state the list had before parse must hold afterwards, even when parse
    // throws ParseError for a reply that is not JSON.
    list()->blockSignals(blocked);
    try {
        widget->parse(reply);
    } catch (const ParseError&) {
    }
    QCOMPARE(list()->signalsBlocked(), blocked);
}

void DebugFlagWidgetTest::badReply_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("throws");
    QTest::addColumn<QString>("message");

    QTest::newRow("not JSON") << "Unknown command" << true << "illegal value";
    QTest::newRow("empty") << "" << true << "illegal value";
    QTest::newRow("cut short") << "{\"a\": 1" << true << "invalid termination by number";
    QTest::newRow("top-level number") << "1" << true << "illegal value";
    // A top-level array is not an error: it yields an empty list, just as "{}" does.
    QTest::newRow("top-level array") << "[{\"a\": 1}]" << false << "";
    QTest::newRow("empty object") << "{}" << false << "";
}

void DebugFlagWidgetTest::badReply()
{
    QFETCH(QString, reply);
    QFETCH(bool, throws);
    QFETCH(QString, message);

    // Seeding one item shows that every reply in the table, failing or not, clears the list.
    widget->parse(QStringLiteral("{\"old\": 1}"));

    bool thrown = false;
    try {
        widget->parse(reply);
    } catch (const ParseError& error) {
        thrown = true;
        QCOMPARE(QString::fromUtf8(error.what()), message);
    }
    QCOMPARE(thrown, throws);
    QCOMPARE(list()->count(), 0);

    // The next reply's items report toggles again.
    QSignalSpy changed(widget.get(), &DebugFlagWidget::onDebugFlagChanged);
    widget->parse(QStringLiteral("{\"later\": 0}"));
    // Setting the check state from code is reported just as a click would be.
    item(QStringLiteral("later"))->setCheckState(Qt::Checked);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0), (QVariantList{QStringLiteral("later"), true}));
}

void DebugFlagWidgetTest::userToggleEmitsOnce_data()
{
    QTest::addColumn<bool>("click");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("value");

    QTest::newRow("click, enable") << true << "plain" << 0;
    QTest::newRow("click, disable") << true << "plain" << 1;
    QTest::newRow("click, name outside ASCII") << true << QString::fromUtf8(u8"Größe") << 0;
    QTest::newRow("setCheckState, enable") << false << QString::fromUtf8(u8"フラグ") << 0;
    // -1 is a nonzero integer, so the item starts checked and unchecking it disables the flag.
    QTest::newRow("setCheckState, disable") << false << "plain" << -1;
}

void DebugFlagWidgetTest::userToggleEmitsOnce()
{
    QFETCH(bool, click);
    QFETCH(QString, name);
    QFETCH(int, value);

    // Other items are placed around the target, so the signal must name the item that was toggled.
    // The name goes into the JSON unescaped, which works because no row's name contains a quote.
    widget->parse(QStringLiteral("{\"another\": 1, \"%1\": %2, \"zzz\": 0}").arg(name).arg(value));
    QSignalSpy changed(widget.get(), &DebugFlagWidget::onDebugFlagChanged);
    QListWidgetItem* flag = item(name);
    QVERIFY(flag);
    // Value 0 starts unchecked, so toggling it enables the flag. Any other value in the table
    // starts checked, so toggling disables it.
    const bool enable = value == 0;

    if (click)
        clickCheckBox(flag);
    else
        flag->setCheckState(enable ? Qt::Checked : Qt::Unchecked);

    QCOMPARE(changed.count(), 1);
    // The signal carries the flag's name and its new state as a bool.
    QCOMPARE(changed.at(0), (QVariantList{name, enable}));
    QCOMPARE(flag->checkState(), enable ? Qt::Checked : Qt::Unchecked);
}

void DebugFlagWidgetTest::updateButtonRequestsUpdate()
{
    widget->parse(QStringLiteral("{\"a\": 1}"));
    QSignalSpy update(widget.get(), &DebugFlagWidget::onUpdateRequested);
    QSignalSpy changed(widget.get(), &DebugFlagWidget::onDebugFlagChanged);
    auto* button = widget->findChild<QPushButton*>(QStringLiteral("updateButton"));

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(update.count(), 1);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(update.count(), 2);

    // The button only requests an update: it neither emits toggles nor touches the current list.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(names(), QStringList{QStringLiteral("a")});
}

// QTEST_MAIN supplies main. The .moc include is needed because this Q_OBJECT class is declared in
// a .cpp file.
QTEST_MAIN(DebugFlagWidgetTest)
#include "DebugFlagWidgetTest.moc"
