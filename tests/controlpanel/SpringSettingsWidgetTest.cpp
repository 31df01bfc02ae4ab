/*
 * Tests the spring settings page, which has one row per entry in VARIABLES. Each row holds a
 * joined slider and a left and a right slider, aimed at the region and side targets that init
 * receives. A fresh page is shown and activated before each test and destroyed after it.
 * EmissionRecorder captures the springVariableChanged signals caused by typing, clicks and Return.
 * The tests check labels, tooltips and ranges, how update(left, right) fills the rows from two
 * JSON side objects without emitting from the page, and that a bad side object throws and leaves
 * the page as it was.
 */
#include "SettingSliderWidget.h"
#include "SettingWidget.h"
#include "SpringSettingsWidget.h"

#include "WidgetTestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

const char* const REGION = "breasts";
const char* const LEFT = "lbreast";
const char* const RIGHT = "rbreast";

// One row of the page: the object names of the row and its label, the label text, and the name
// sent in emissions. It also holds the key update reads, the default text, the slider range and
// the expected tooltip.
struct Variable
{
    const char* setting;
    const char* label;
    const char* labelText;
    const char* command;
    const char* reply;
    const char* defaultText;
    // Slider positions are values times 1000, as the default check in initGivesEachRowItsVariable
    // shows, so 0 to 10000 stands for 0 to 10.
    int minimum; // slider positions
    int maximum;
    // Points at a tooltip text defined outside this file. Every edit of the row must show exactly
    // this text.
    const char* const* help;
};

// The row order matches the page's order and the indexes used by side(). angDamping and angSpringK
// send short command names but are read back under "angularDamping" and "angularSpringK".
const Variable VARIABLES[] = {
    {"massSetting", "massLabel", "Mass", "mass", "mass", "4", 0, 10000, &MASS_TOOLTIP},
    {"dampingSetting", "dampingLabel", "Damping", "damping", "damping", "10", 0, 100000,
     &DAMPING_TOOLTIP},
    {"springKSetting", "springKLabel", "Spring K", "springK", "springK", "500", 0, 2000000,
     &SPRING_K_TOOLTIP},
    {"powerSetting", "powerLabel", "Power", "power", "power", "1", 0, 10000, &POWER_TOOLTIP},
    {"gravitySetting", "gravityLabel", "Gravity", "gravity", "gravity", "9.80665", 0, 100000,
     &GRAVITY_TOOLTIP},
    {"angDampingSetting", "angDampingLabel", "Angular Damping", "angDamping", "angularDamping",
     "10", 0, 100000, &ANG_DAMPING_TOOLTIP},
    {"angSpringKSetting", "label", "Angular Spring K", "angSpringK", "angularSpringK", "200", 0,
     1000000, &ANG_SPRING_K_TOOLTIP},
    {"minXSetting", "minXLabel", "Min X", "minX", "minX", "-1", -1000, 0, &MIN_TOOLTIP},
    {"minYSetting", "minYLabel", "Min Y", "minY", "minY", "-1", -1000, 0, &MIN_TOOLTIP},
    {"minZSetting", "minZLabel", "Min Z", "minZ", "minZ", "-1", -1000, 0, &MIN_TOOLTIP},
    {"maxXSetting", "maxXLabel", "Max X", "maxX", "maxX", "1", 0, 1000, &MAX_TOOLTIP},
    {"maxYSetting", "maxYLabel", "Max Y", "maxY", "maxY", "1", 0, 1000, &MAX_TOOLTIP},
    {"maxZSetting", "maxZLabel", "Max Z", "maxZ", "maxZ", "1", 0, 1000, &MAX_TOOLTIP},
};

// The order joined, left, right pairs with the targets REGION, LEFT, RIGHT used at each index in
// initGivesEachRowItsVariable.
const char* const SLIDERS[] = {"joinedSettingWidget", "leftSettingWidget", "rightSettingWidget"};

// Two side objects with a value for every variable; some rows equal on both sides. The
// command names of rows 6 and 7 carry decoys, which must not be read.
QJsonObject side(bool left)
{
    // Column 0 holds the left side's value and column 1 the right side's. Equal pairs are expected
    // to join a row, and unequal pairs to split it.
    const double values[][2] = {{4, 4},         {12, 13},        {600, 600}, {1.5, 2},
                                {9.80665, 9.80665}, {20, 20},    {300, 301}, {-0.5, -0.5},
                                {-0.25, -0.75}, {-1, -1},        {0.1, 0.1}, {0.1, 0.2},
                                {1, 0.9}};
    QJsonObject object;
    for (int row = 0; row < 13; ++row)
        object.insert(QLatin1String(VARIABLES[row].reply), values[row][left ? 0 : 1]);
    // The decoy 99 sits under the command name. The expected snapshot shows 20 and 300/301, so
    // update must read the reply keys.
    object.insert(QStringLiteral("angDamping"), 99);
    object.insert(QStringLiteral("angSpringK"), 99);
    return object;
}

} // namespace

class SpringSettingsWidgetTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void initGivesEachRowItsVariable();
    void helpTextsAreWhole();
    void rowsSendTheirCommandNames();
    void updateAppliesAllNumbersSilently();
    void updateHoldsValuesWithinReach();
    void updateRestoresBlocking();
    void updateReadsNonNumbersAsZero_data();
    void updateReadsNonNumbersAsZero();
    void badSideObjectChangesNothing_data();
    void badSideObjectChangesNothing();

private:
    QWidget* slider(const Variable& variable, const char* which) const;
    QLineEdit* edit(const Variable& variable, const char* which) const;
    QSlider* bar(const Variable& variable, const char* which) const;
    bool joined(const Variable& variable) const;
    // What every row shows: joined or split, and its sliders' texts and positions.
    QStringList snapshot() const;

    // Recreated by init and destroyed by cleanup, so no state leaks from one test to the next.
    std::unique_ptr<SpringSettingsWidget> page;
};

void SpringSettingsWidgetTest::init()
{
    page = std::make_unique<SpringSettingsWidget>();
    page->init(REGION, LEFT, RIGHT);
    page->resize(900, 1100);
    page->show();
    // The page must be the active window for typed keys and Return to reach its edits. The wait
    // fails the test if that never happens.
    QApplication::setActiveWindow(page.get());
    QVERIFY(QTest::qWaitForWindowActive(page.get()));
}

void SpringSettingsWidgetTest::cleanup()
{
    page.reset();
}

QWidget* SpringSettingsWidgetTest::slider(const Variable& variable, const char* which) const
{
    return page->findChild<SettingWidget*>(QLatin1String(variable.setting))
        ->findChild<SettingSliderWidget*>(QLatin1String(which));
}

QLineEdit* SpringSettingsWidgetTest::edit(const Variable& variable, const char* which) const
{
    return slider(variable, which)->findChild<QLineEdit*>(QStringLiteral("settingEdit"));
}

QSlider* SpringSettingsWidgetTest::bar(const Variable& variable, const char* which) const
{
    return slider(variable, which)->findChild<QSlider*>(QStringLiteral("slider"));
}

bool SpringSettingsWidgetTest::joined(const Variable& variable) const
{
    // Visibility of the joined slider is taken as the row being joined. This works only while the
    // page is shown, because isVisible is false under a hidden parent.
    return slider(variable, "joinedSettingWidget")->isVisible();
}

// Each row reads as "command joined|split text@position" for the joined, left and right sliders,
// for example "mass joined 4@4000 4@4000 4@4000".
QStringList SpringSettingsWidgetTest::snapshot() const
{
    QStringList rows;
    for (const Variable& variable : VARIABLES) {
        QString row = QLatin1String(variable.command)
                      + (joined(variable) ? QLatin1String(" joined") : QLatin1String(" split"));
        for (const char* which : SLIDERS)
            row += QStringLiteral(" %1@%2").arg(edit(variable, which)->text()).arg(
                bar(variable, which)->value());
        rows << row;
    }
    return rows;
}

void SpringSettingsWidgetTest::initGivesEachRowItsVariable()
{
    const char* const targets[] = {REGION, LEFT, RIGHT};
    for (const Variable& variable : VARIABLES) {
        auto* label = page->findChild<QLabel*>(QLatin1String(variable.label));
        QVERIFY2(label, variable.label);
        QCOMPARE(label->text(), QLatin1String(variable.labelText));
        QCOMPARE(label->alignment(), Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
        QVERIFY2(joined(variable), variable.command);

        for (int i = 0; i < 3; ++i) {
            const char* which = SLIDERS[i];
            QCOMPARE(edit(variable, which)->text(), QLatin1String(variable.defaultText));
            // For example, the gravity default 9.80665 times 1000 is 9806.65, which qRound turns
            // into position 9807.
            QCOMPARE(bar(variable, which)->value(),
                     qRound(QString::fromLatin1(variable.defaultText).toDouble() * 1000));
            QCOMPARE(edit(variable, which)->toolTip(), QString::fromUtf8(*variable.help));
            QCOMPARE(bar(variable, which)->minimum(), variable.minimum);
            QCOMPARE(bar(variable, which)->maximum(), variable.maximum);
            const QString tip = bar(variable, which)->toolTip();
            QVERIFY2(tip.startsWith(QStringLiteral("Variable: \"%1\", Target: \"%2\", Range: \"")
                                        .arg(QLatin1String(variable.command),
                                             QLatin1String(targets[i]))),
                     qPrintable(tip));
        }
    }
    // The range text is the slider range divided by 1000: -1000 to 0 becomes "-1 to 0".
    QCOMPARE(bar(VARIABLES[7], "leftSettingWidget")->toolTip(),
             QStringLiteral("Variable: \"minX\", Target: \"lbreast\", Range: \"-1 to 0\". Right "
                            "click to configure this slider."));
}

void SpringSettingsWidgetTest::helpTextsAreWhole()
{
    // The help texts are compared word for word, so any change to their wording must also be made
    // here.
    QCOMPARE(QString::fromUtf8(GRAVITY_TOOLTIP),
             QStringLiteral("Gravity is the gravity constant of the simulations, a constant "
                            "downward force acting on the springs in meters per second. "
                            "\"9.80665\" is the gravity of earth. KOVA assumes every sim is "
                            "1.7272 meters tall, or 5'8\". Higher gravity levels will will make "
                            "everything sag much more. I wouldn't play with this one either, "
                            "unless you'd like to pretend your sims live on another planet or "
                            "if they're training to fight Cell or something."));
    QVERIFY(QString::fromUtf8(SPRING_K_TOOLTIP)
                .endsWith(QStringLiteral(
                    "Google \"Hooke's Law\" for more information. Higher values will make the "
                    "spring act more springy. \"For every action, there is an equal and "
                    "opposite reaction.\"")));
    QVERIFY(QString::fromUtf8(POWER_TOOLTIP)
                .startsWith(QStringLiteral("Power is is the multiplier for the force that acts "
                                           "on the simulations at \"1.0\" the force")));
}

// A value applied on any slider of any row leaves the page with that slider's target and the
// row's command name.
void SpringSettingsWidgetTest::rowsSendTheirCommandNames()
{
    EmissionRecorder recorder(page.get());
    // The row is split first so that its right slider, with its button, is visible and clickable.
    page->findChild<SettingWidget*>(QStringLiteral("angDampingSetting"))->showSplitSettings();
    const Variable& angDamping = VARIABLES[5];
    typeInto(edit(angDamping, "rightSettingWidget"), QStringLiteral("7"));
    QTest::mouseClick(slider(angDamping, "rightSettingWidget")->findChild<QPushButton*>(),
                      Qt::LeftButton);

    const Variable& angSpringK = VARIABLES[6];
    typeInto(edit(angSpringK, "joinedSettingWidget"), QStringLiteral("250"));
    QTest::keyClick(edit(angSpringK, "joinedSettingWidget"), Qt::Key_Return);

    // The right slider is expected to emit twice with the same value after typing and clicking.
    // The joined slider of angSpringK sends its value on Return with the region as target.
    QCOMPARE(recorder.described(), (QStringList{"rbreast angDamping 7", "rbreast angDamping 7",
                                                "breasts angSpringK 250"}));
    // QCOMPARE compares C strings by content, so these checks hold for any pointer with the same
    // text.
    QCOMPARE(recorder.emissions[0].target, RIGHT);
    QCOMPARE(recorder.emissions[2].target, REGION);
}

void SpringSettingsWidgetTest::updateAppliesAllNumbersSilently()
{
    EmissionRecorder fromPage(page.get());
    // The page must stay silent during update, while the springK row itself emits once for the
    // joined value 600 that it takes on.
    EmissionRecorder insideRow(page->findChild<SettingWidget*>(QStringLiteral("springKSetting")));

    page->update(side(true), side(false));

    QCOMPARE(fromPage.described(), QStringList());
    QCOMPARE(insideRow.described(), QStringList{"breasts springK 600"});
    // Equal sides set only the joined slider, and the side sliders keep 500. Unequal sides set
    // only the side sliders, and the joined slider keeps its default: damping 12/13 leaves the
    // joined text at 10.
    const QStringList expected{
        "mass joined 4@4000 4@4000 4@4000",
        "damping split 10@10000 12@12000 13@13000",
        "springK joined 600@600000 500@500000 500@500000",
        "power split 1@1000 1.5@1500 2@2000",
        "gravity joined 9.80665@9807 9.80665@9807 9.80665@9807",
        "angDamping joined 20@20000 10@10000 10@10000",
        "angSpringK split 200@200000 300@300000 301@301000",
        "minX joined -0.5@-500 -1@-1000 -1@-1000",
        "minY split -1@-1000 -0.25@-250 -0.75@-750",
        "minZ joined -1@-1000 -1@-1000 -1@-1000",
        "maxX joined 0.1@100 1@1000 1@1000",
        "maxY split 1@1000 0.1@100 0.2@200",
        "maxZ split 1@1000 1@1000 0.9@900",
    };
    QCOMPARE(snapshot(), expected);
}

// Values beyond the sliders' reach are held at +-2e6, and shown so.
void SpringSettingsWidgetTest::updateHoldsValuesWithinReach()
{
    EmissionRecorder fromPage(page.get());
    // 1e30 on both sides joins mass, while springK and gravity differ and split. Every
    // out-of-reach value is expected to show as 2e+06 at position 2000000000.
    const QJsonObject left{{"mass", 1e30}, {"springK", 3e6}, {"gravity", 1e300}};
    const QJsonObject right{{"mass", 1e30}, {"springK", -1e9}, {"gravity", -1e300}};

    page->update(left, right);

    QCOMPARE(fromPage.described(), QStringList());
    const QStringList rows = snapshot();
    QCOMPARE(rows.value(0), QStringLiteral("mass joined 2e+06@2000000000 4@4000 4@4000"));
    QCOMPARE(rows.value(2),
             QStringLiteral("springK split 500@500000 2e+06@2000000000 -2e+06@-2000000000"));
    QCOMPARE(rows.value(4),
             QStringLiteral("gravity split 9.80665@9807 2e+06@2000000000 -2e+06@-2000000000"));
}

void SpringSettingsWidgetTest::updateRestoresBlocking()
{
    // update must leave blocking as it found it. Afterwards, an unblocked page must still emit for
    // a user edit.
    page->blockSignals(true);
    page->update(side(true), side(false));
    QVERIFY(page->signalsBlocked());

    page->blockSignals(false);
    page->update(side(false), side(true));
    QVERIFY(!page->signalsBlocked());

    EmissionRecorder recorder(page.get());
    typeInto(edit(VARIABLES[0], "joinedSettingWidget"), QStringLiteral("5"));
    QTest::keyClick(edit(VARIABLES[0], "joinedSettingWidget"), Qt::Key_Return);
    QCOMPARE(recorder.described(), QStringList{"breasts mass 5"});
}

void SpringSettingsWidgetTest::updateReadsNonNumbersAsZero_data()
{
    QTest::addColumn<QJsonObject>("object");
    // Strings, booleans, null, arrays and objects are all expected to read as 0. So are names that
    // are absent.
    QJsonObject nonNumbers{{"mass", "4"}, {"damping", true}, {"springK", QJsonValue::Null},
                           {"power", QJsonArray{1}}, {"gravity", QJsonObject{{"x", 1}}}};
    QTest::newRow("strings, booleans, null, containers") << nonNumbers;
    QTest::newRow("none of the names") << QJsonObject{{"other", 1}};
}

void SpringSettingsWidgetTest::updateReadsNonNumbersAsZero()
{
    QFETCH(QJsonObject, object);
    // This first update splits several rows, so the check below shows that equal zero sides join
    // every row again.
    page->update(side(true), side(false));

    page->update(object, object);

    for (const Variable& variable : VARIABLES) {
        QVERIFY2(joined(variable), variable.command);
        QCOMPARE(edit(variable, "joinedSettingWidget")->text(), QStringLiteral("0"));
        QCOMPARE(bar(variable, "joinedSettingWidget")->value(), 0);
    }
}

void SpringSettingsWidgetTest::badSideObjectChangesNothing_data()
{
    QTest::addColumn<QJsonObject>("left");
    QTest::addColumn<QJsonObject>("right");
    QTest::addColumn<bool>("blocked");

    const QJsonObject reply{{"leftBreast", side(true)}, {"rightBreast", QJsonArray{1, 2}}};
    // An absent key and an array both give an empty object through toObject(), just like
    // QJsonObject().
    const QJsonObject missing = reply.value(QStringLiteral("leftBall")).toObject();
    const QJsonObject notAnObject = reply.value(QStringLiteral("rightBreast")).toObject();
    for (bool blocked : {false, true}) {
        const char* state = blocked ? ", blocked" : "";
        QTest::addRow("left empty%s", state) << QJsonObject() << side(false) << blocked;
        QTest::addRow("right empty%s", state) << side(true) << QJsonObject() << blocked;
        QTest::addRow("left missing%s", state) << missing << side(false) << blocked;
        QTest::addRow("right not an object%s", state) << side(true) << notAnObject << blocked;
    }
}

void SpringSettingsWidgetTest::badSideObjectChangesNothing()
{
    QFETCH(QJsonObject, left);
    QFETCH(QJsonObject, right);
    QFETCH(bool, blocked);

    // The different masses split the mass row, giving a state other than the defaults, so any
    // change by a failed update would show in the snapshot.
    page->update(QJsonObject{{"mass", 2}}, QJsonObject{{"mass", 3}});
    const QStringList before = snapshot();
    page->blockSignals(blocked);
    EmissionRecorder recorder(page.get());

    QString message;
    try {
        page->update(left, right);
    } catch (const std::runtime_error& error) {
        message = QString::fromUtf8(error.what());
    }

    // A bad side must throw this message, restore the page's blocking as it was, leave every row
    // unchanged and emit nothing.
    QCOMPARE(message, QStringLiteral("Unable to parse spring settings"));
    QCOMPARE(page->signalsBlocked(), blocked);
    QCOMPARE(snapshot(), before);
    QCOMPARE(recorder.described(), QStringList());
}

QTEST_MAIN(SpringSettingsWidgetTest)
#include "SpringSettingsWidgetTest.moc"
