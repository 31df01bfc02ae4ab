/*
 * Tests how the main window applies a JSON settings reply fetched with "printSettings json" from a
 * FakeCommandServer. Helpers build replies from a base value and checkbox states, frame them for
 * the server, and read back the checkboxes and every region page's rows so that they can be
 * compared with the values the reply should produce. Each test sets the server's answer before
 * opening a connected window with openConnectedWindow(), then may call reload() with a second
 * reply. The console paragraphs, the checkbox states, the shown values, the commands the server
 * received and any message boxes caught by a MessageBoxCloser are then checked.
 */
#include "ConnectedWindow.h"
#include "MessageBoxCloser.h"
#include "SettingWidget.h"
#include "SpringSettingsWidget.h"

#include <QAction>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QtTest>

#include <memory>

namespace {

// The settings reply's booleans and their checkboxes, in the order of BoxStates.
const char* const BOOLEAN_MEMBERS[] = {
    "startCommandServer", "startSimulationServer", "showLogoAtStartup", "enableBreastPhysics",
    "enableMaleButtPhysics", "enableFemaleButtPhysics", "enableBallsPhysics", "simulateSpeedPaused0",
    "simulateSpeedNormal1", "simulateSpeedFaster2", "simulateSpeedFastest3",
};
// Object names of the checkboxes, index for index with BOOLEAN_MEMBERS; both arrays hold 11
// entries, matching the loop in settingsReply().
const char* const CHECKBOXES[] = {
    "startCommandServerCheckbox", "startSimulationServerCheckbox", "showLogoCheckbox",
    "enableBreastPhysicsCheckbox", "enableMaleButtPhysicsCheckbox", "enableFemaleButtPhysicsCheckbox",
    "enableBallsPhysicsCheckbox", "simulateSpeedPaused0", "simulateSpeedNormal1", "simulateSpeedFaster2",
    "simulateSpeedFastest3",
};
using BoxStates = QList<bool>;
// The states the form takes when a member is missing or not a boolean.
const BoxStates DEFAULT_STATES{true, true, true, true, true, true, true, false, true, false, false};
// Every checkbox the other way round from how the form starts.
const BoxStates FLIPPED_STATES{false, false, false, false, false, false, false, true, true, true, true};

// JSON member names of one side's 13 values, index for index with the row object names in ROWS.
const char* const REPLY_NAMES[] = {"mass", "damping", "springK", "power", "gravity", "angularDamping",
                                   "angularSpringK", "minX", "minY", "minZ", "maxX", "maxY", "maxZ"};
const char* const ROWS[] = {"massSetting", "dampingSetting", "springKSetting", "powerSetting",
                            "gravitySetting", "angDampingSetting", "angSpringKSetting", "minXSetting",
                            "minYSetting", "minZSetting", "maxXSetting", "maxYSetting", "maxZSetting"};

// A region page's object name, the title used in its failure message, and the reply keys of its
// left and right sides.
struct Region
{
    const char* page;
    const char* title;
    const char* leftKey;
    const char* rightKey;
};
const Region REGIONS[] = {
    {"breastSettingsTab", "Breasts", "leftBreast", "rightBreast"},
    {"femaleButtSettingsTab", "Female Butt", "leftButt.female", "rightButt.female"},
    {"maleButtSettingsTab", "Male Butt", "leftButt.male", "rightButt.male"},
    {"ballsSettingsTab", "Balls", "leftBall", "rightBall"},
};

// Distinct values that the sliders show exactly; the breasts' sides are equal (joined rows),
// the other regions' sides differ (split rows).
double sideValue(double base, int region, int side, int row)
{
    // Each region takes 26 slots, 13 per side, plus the row number; for example base 0, region 1,
    // right side, row 2 gives 26 + 13 + 2 + 0.25 = 41.25. Region 0 adds nothing for the side, so
    // both sides are base + row + 0.25. Base 0 and base 100 never overlap, since region 3's right
    // side reaches only 0 + 78 + 13 + 12 + 0.25 = 103.25.
    return base + 26 * region + (region == 0 ? 0 : 13 * side) + row + 0.25;
}

// Builds a complete reply: the 11 booleans from states and, for each of the 4 regions, a left and
// a right object with all 13 values.
QJsonObject settingsReply(double base, const BoxStates& states)
{
    QJsonObject reply;
    for (int i = 0; i < 11; ++i)
        reply.insert(BOOLEAN_MEMBERS[i], states.at(i));
    for (int region = 0; region < 4; ++region) {
        for (int side = 0; side < 2; ++side) {
            QJsonObject values;
            for (int row = 0; row < 13; ++row)
                values.insert(REPLY_NAMES[row], sideValue(base, region, side, row));
            reply.insert(side == 0 ? REGIONS[region].leftKey : REGIONS[region].rightKey, values);
        }
    }
    return reply;
}

// Serialises the reply as trimmed, indented JSON and wraps it in the server's framing.
QByteArray framed(const QJsonObject& reply)
{
    return FakeCommandServer::frame(QJsonDocument(reply).toJson(QJsonDocument::Indented).trimmed());
}

// Reads the checkboxes in CHECKBOXES order, so the result compares directly with a BoxStates.
BoxStates boxStates(MainWindow& window)
{
    BoxStates states;
    for (const char* name : CHECKBOXES)
        states << window.findChild<QCheckBox*>(name)->isChecked();
    return states;
}

// Each row of a region page as shown: one value when joined, "left | right" when split.
QStringList shownValues(MainWindow& window, int region)
{
    // isHidden() reads the joined widget's own flag, so the check still works on a page that is
    // not currently shown, where isVisible() would be false.
    auto* page = window.findChild<SpringSettingsWidget*>(REGIONS[region].page);
    QStringList texts;
    for (const char* row : ROWS) {
        auto* setting = page->findChild<SettingWidget*>(row);
        const auto edit = [setting](const char* slider) {
            return setting->findChild<QWidget*>(slider)->findChild<QLineEdit*>("settingEdit")->text();
        };
        if (!setting->findChild<QWidget*>("joinedSettingWidget")->isHidden())
            texts << edit("joinedSettingWidget");
        else
            texts << edit("leftSettingWidget") + " | " + edit("rightSettingWidget");
    }
    return texts;
}

// Formats the values with 'g' and 6 significant digits, the same way the edits show them; region
// 0's equal sides therefore give one value per row.
QStringList expectedValues(double base, int region)
{
    QStringList texts;
    for (int row = 0; row < 13; ++row) {
        const QString left = QString::number(sideValue(base, region, 0, row), 'g', 6);
        const QString right = QString::number(sideValue(base, region, 1, row), 'g', 6);
        texts << (left == right ? left : left + " | " + right);
    }
    return texts;
}

// The console text expected when one region of a reply cannot be parsed.
QString regionFailure(const char* title)
{
    return QStringLiteral("Error parsing the %1 settings: Unable to parse spring settings. "
                          "The %1 tab keeps its previous values.")
        .arg(title);
}

} // namespace

class SettingsReplyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fullReplyAppliesEverything();
    void missingOrNonBooleanMembersTakeDefaults();
    void badRegionIsContained_data();
    void badRegionIsContained();
    void replyThatIsNotJson_data();
    void replyThatIsNotJson();
    void checkedSansSignalsKeepsBlockingState();

private:
    // Answers the next settings request with reply, asks for it and waits for its handling.
    void reload(const QByteArray& reply);

    std::unique_ptr<FakeCommandServer> server;
    std::unique_ptr<MainWindow> window;
};

void SettingsReplyTest::initTestCase()
{
    // Every test needs the port free: the window connects to whatever listens there.
    const QString unavailable = FakeCommandServer::portUnavailable("the tests");
    if (!unavailable.isEmpty())
        QFAIL(qPrintable(unavailable));
}

void SettingsReplyTest::init()
{
    server = std::make_unique<FakeCommandServer>();
}

void SettingsReplyTest::cleanup()
{
    window.reset();
    server.reset();
}

// Counts paragraphs before triggering, then waits until at least two new ones have appeared and
// the reply is reported handled. A timeout fails the calling test through QVERIFY.
void SettingsReplyTest::reload(const QByteArray& reply)
{
    server->setAnswer("printSettings json", {reply});
    const int handled = consoleParagraphs(*window).size();
    window->findChild<QAction*>("actionReloadSettings")->trigger();
    QVERIFY(QTest::qWaitFor([&] {
        return consoleParagraphs(*window).size() > handled + 1 && settingsReplyHandled(*window);
    }));
}

void SettingsReplyTest::fullReplyAppliesEverything()
{
    // The answer must be in place before the window opens, because connecting issues the first
    // settings request.
    server->setAnswer("printSettings json", {framed(settingsReply(0, FLIPPED_STATES))});
    // Created before the window opens, so any message box shown while connecting is caught and
    // counted.
    MessageBoxCloser closer;
    window = openConnectedWindow(*server);
    QVERIFY(window);

    QCOMPARE(lastConsoleParagraph(*window), SETTINGS_PARSED);
    QCOMPARE(boxStates(*window), FLIPPED_STATES);
    for (int region = 0; region < 4; ++region)
        QCOMPARE(shownValues(*window, region), expectedValues(0, region));

    // Nothing went back to the mod, and no notice was shown.
    QTest::qWait(100);
    QCOMPARE(server->commands(), QList<QByteArray>{"printSettings json"});
    QVERIFY(closer.boxes.isEmpty());
}

void SettingsReplyTest::missingOrNonBooleanMembersTakeDefaults()
{
    // Starting from the flipped states means the defaults differ on every checkbox, so a stale
    // value cannot pass as a default.
    server->setAnswer("printSettings json", {framed(settingsReply(0, FLIPPED_STATES))});
    window = openConnectedWindow(*server);
    QVERIFY(window);
    QCOMPARE(boxStates(*window), FLIPPED_STATES);

    // Each of the 11 members is either removed or given a non-boolean JSON value: a number, a
    // string, null, an array or an object.
    QJsonObject reply = settingsReply(100, FLIPPED_STATES);
    reply.insert("startCommandServer", 0);
    reply.insert("startSimulationServer", "false");
    reply.insert("showLogoAtStartup", QJsonValue::Null);
    reply.remove("enableBreastPhysics");
    reply.insert("enableMaleButtPhysics", QJsonArray{false});
    reply.insert("enableFemaleButtPhysics", QJsonObject{{"value", false}});
    reply.remove("enableBallsPhysics");
    reply.insert("simulateSpeedPaused0", 1);
    reply.remove("simulateSpeedNormal1");
    reply.insert("simulateSpeedFaster2", "true");
    reply.remove("simulateSpeedFastest3");
    MessageBoxCloser closer;
    reload(framed(reply));

    QCOMPARE(lastConsoleParagraph(*window), SETTINGS_PARSED);
    QCOMPARE(boxStates(*window), DEFAULT_STATES);
    // The Balls page must still take the base-100 values, showing that bad booleans do not stop
    // the regions from loading.
    QCOMPARE(shownValues(*window, 3), expectedValues(100, 3));
    QTest::qWait(100);
    QCOMPARE(server->commands(), (QList<QByteArray>{"printSettings json", "printSettings json"}));
    QVERIFY(closer.boxes.isEmpty());
}

void SettingsReplyTest::badRegionIsContained_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("failed"); // titles of the regions left as they were
    QTest::addColumn<BoxStates>("states");

    // The window starts from base 0 and the default states; this reply carries base 100 and the
    // flipped states, so any region left at base 0 was kept rather than reloaded.
    const QJsonObject good = settingsReply(100, FLIPPED_STATES);
    const auto without = [&](std::initializer_list<const char*> keys) {
        QJsonObject reply = good;
        for (const char* key : keys)
            reply.remove(key);
        return reply;
    };

    // The dotted names are member names; nesting the sides under "leftButt" does not count.
    QJsonObject nested = without({"leftButt.female", "rightButt.female", "leftButt.male", "rightButt.male"});
    nested.insert("leftButt", QJsonObject{{"female", good["leftButt.female"]}, {"male", good["leftButt.male"]}});
    nested.insert("rightButt", QJsonObject{{"female", good["rightButt.female"]}, {"male", good["rightButt.male"]}});
    QTest::newRow("nested instead of dotted") << framed(nested) << QStringList{"Female Butt", "Male Butt"}
                                              << FLIPPED_STATES;

    QTest::newRow("right side missing") << framed(without({"rightBreast"})) << QStringList{"Breasts"}
                                        << FLIPPED_STATES;

    QJsonObject notAnObject = good;
    notAnObject.insert("leftButt.male", 5);
    QTest::newRow("side not an object") << framed(notAnObject) << QStringList{"Male Butt"} << FLIPPED_STATES;

    QJsonObject empty = good;
    empty.insert("rightBall", QJsonObject());
    QTest::newRow("side empty") << framed(empty) << QStringList{"Balls"} << FLIPPED_STATES;

    // With an array at the top level there are no members at all, so every region fails and the
    // checkboxes are expected in their default states.
    QTest::newRow("top level an array")
        << FakeCommandServer::frame("[true, 1]") << QStringList{"Breasts", "Female Butt", "Male Butt", "Balls"}
        << DEFAULT_STATES;
}

void SettingsReplyTest::badRegionIsContained()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, failed);
    QFETCH(BoxStates, states);

    server->setAnswer("printSettings json", {framed(settingsReply(0, DEFAULT_STATES))});
    window = openConnectedWindow(*server);
    QVERIFY(window);
    MessageBoxCloser closer;
    reload(reply);

    QStringList failureLines;
    for (const QString& title : failed)
        failureLines << regionFailure(qPrintable(title));
    const QStringList shown = consoleParagraphs(*window);
    // Takes the last failed.size() + 1 paragraphs: one failure line per failed region, in the
    // listed order, followed by the partly-parsed notice. For example, one failed region compares
    // the last two paragraphs.
    QCOMPARE(shown.mid(shown.size() - failed.size() - 1), failureLines << SETTINGS_PARTLY_PARSED);
    QCOMPARE(boxStates(*window), states);
    for (int region = 0; region < 4; ++region) {
        // Failed regions keep the base-0 values from the first reply; the others show the reloaded
        // base-100 values.
        const double base = failed.contains(REGIONS[region].title) ? 0 : 100;
        QCOMPARE(shownValues(*window, region), expectedValues(base, region));
    }
    QTest::qWait(100);
    QCOMPARE(server->commands(), (QList<QByteArray>{"printSettings json", "printSettings json"}));
    QVERIFY(closer.boxes.isEmpty());
}

void SettingsReplyTest::replyThatIsNotJson_data()
{
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("empty") << FakeCommandServer::frame("");
    QTest::newRow("plain text") << FakeCommandServer::frame("Unknown command");
    QTest::newRow("cut short") << FakeCommandServer::frame("{\"startCommandServer\": false, \"leftBreast\": {");
    QTest::newRow("markup") << FakeCommandServer::frame("<b>bold</b>");
}

void SettingsReplyTest::replyThatIsNotJson()
{
    QFETCH(QByteArray, reply);

    // The first reply is valid, so after the bad reload the boxes and values must still match it
    // exactly.
    server->setAnswer("printSettings json", {framed(settingsReply(0, FLIPPED_STATES))});
    window = openConnectedWindow(*server);
    QVERIFY(window);
    reload(reply);

    const QStringList shown = consoleParagraphs(*window);
    QVERIFY2(shown.last().startsWith(SETTINGS_NOT_PARSED), qPrintable(shown.last()));
    // The not-parsed notice must appear once only, whatever the unparsable text.
    QCOMPARE(shown.filter(SETTINGS_NOT_PARSED).size(), 1);
    QCOMPARE(boxStates(*window), FLIPPED_STATES);
    for (int region = 0; region < 4; ++region)
        QCOMPARE(shownValues(*window, region), expectedValues(0, region));
}

void SettingsReplyTest::checkedSansSignalsKeepsBlockingState()
{
    // Runs with signals first unblocked and then blocked, checking that the box ends up checked,
    // that no toggled signal reaches the counter and that the earlier blocking state is restored.
    for (const bool blocked : {false, true}) {
        QCheckBox box;
        int toggles = 0;
        connect(&box, &QCheckBox::toggled, [&] { ++toggles; });
        box.blockSignals(blocked);
        setCheckedSansSignals(&box, true);
        QVERIFY(box.isChecked());
        QCOMPARE(box.signalsBlocked(), blocked);
        QCOMPARE(toggles, 0);
    }
}

QTEST_MAIN(SettingsReplyTest)
#include "SettingsReplyTest.moc"
