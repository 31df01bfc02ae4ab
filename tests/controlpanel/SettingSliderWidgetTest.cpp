/*
 * Tests a row widget that holds a float setting, shows it in an edit with a Set button, and
 * mirrors it on an integer slider at one position per thousandth. Each test starts from the widget
 * init builds through makeWidget (variable mass, default 4, range 0 to 10); a Row finds its
 * slider, edit and button by object name. Data functions fill QTest tables that the matching test
 * fetches row by row. EmissionRecorder captures what the widget sends, compared as text built by
 * EmissionRecorder::exactly. Dialogs and menus are answered by WhenShown callbacks while they are
 * open.
 */
#include "SettingSliderWidget.h"
#include "SliderConfigDialog.h"

#include "WidgetTestSupport.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Target and variable given to init; every recorded emission is checked to carry them.
const char* const TARGET = "breasts";
const char* const MASS = "mass";
const char* const GRAVITY = "gravity";
// Expected both as the edit's tool tip and as the text of the help box.
const QString HELP = QStringLiteral("How heavy the body part is.");
// The int extremes, which the slider's minimum, maximum and single step are expected to clamp to
// when a configured range is beyond what positions can hold.
constexpr int INT_MAX_POSITION = std::numeric_limits<int>::max();
constexpr int INT_MIN_POSITION = std::numeric_limits<int>::min();

// The value a slider position stands for, one thousandth per step: 4567 gives 4.567. The division
// is done in double and only the quotient is narrowed to float.
float valueAt(int position)
{
    return float(position / 1000.0);
}

// How a case changes the value: dragging the handle, the Set button, Return in the edit, leaving
// the edit with Tab, or the context menu's reset entry.
enum class Action { Drag, Set, Return, Leave, Reset };

// Raw pointers to children of the widget, found by object name; the widget owns them, so a Row
// must be dropped before or with its widget, and a name that does not match leaves a null pointer.
struct Row
{
    explicit Row(SettingSliderWidget* widget)
        : slider(widget->findChild<QSlider*>(QStringLiteral("slider")))
        , edit(widget->findChild<QLineEdit*>(QStringLiteral("settingEdit")))
        , button(widget->findChild<QPushButton*>(QStringLiteral("setButton")))
    {
    }

    QSlider* slider;
    QLineEdit* edit;
    QPushButton* button;
};

} // namespace

// Lets Action be a column type in QTest data tables; the macro has to stand at global scope,
// outside the anonymous namespace.
Q_DECLARE_METATYPE(Action)

class SettingSliderWidgetTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void initShowsDefaultAndRange();
    void startsAtTheDefault_data();
    void startsAtTheDefault();
    void untouchedEditAppliesNothing_data();
    void untouchedEditAppliesNothing();
    void valueToPosition_data();
    void valueToPosition();
    void everyPositionMapsToItself();
    void cascade_data();
    void cascade();
    void dragReportsOnlyOnRelease();
    void longValuesFitTheEdit_data();
    void longValuesFitTheEdit();
    void valueOutsideRangeWidensIt();
    void configureSlider_data();
    void configureSlider();
    void cancelledConfigurationChangesNothing();
    void helpShowsTheHelpText();
    void splitJoinAsksTheOwner();
    void onlyTheSliderOpensTheMenu();

private:
    // Replaces the current widget with a new, shown and active one for the given variable and
    // range.
    void makeWidget(const char* variable, float defaultValue, float minimum, float maximum);

    std::unique_ptr<SettingSliderWidget> widget;
    std::unique_ptr<Row> row;
};

// The default widget every test gets: mass, default 4, range 0 to 10, that is slider positions 0
// to 10000.
void SettingSliderWidgetTest::init()
{
    makeWidget(MASS, 4.0f, 0.0f, 10.0f);
}

void SettingSliderWidgetTest::makeWidget(const char* variable, float defaultValue, float minimum,
                                         float maximum)
{
    // The old Row points into the widget about to be destroyed, so it goes first.
    row.reset();
    widget = std::make_unique<SettingSliderWidget>();
    // A fixed size, so the slider has the same length in pixels in every test that drags it.
    widget->resize(800, 60);
    widget->init(TARGET, variable, HELP, defaultValue, minimum, maximum);
    row = std::make_unique<Row>(widget.get());
    // Shown and active, so that mouse clicks, keys and focus changes reach the edit, button and
    // slider.
    widget->show();
    QApplication::setActiveWindow(widget.get());
    QVERIFY(QTest::qWaitForWindowActive(widget.get()));
}

void SettingSliderWidgetTest::cleanup()
{
    row.reset();
    widget.reset();
}

// The steps follow the range: its span of 10000 positions gives a default tick and single step of
// 100 (a hundredth) and a page step of 1000 (a tenth). Tracking is off, so a drag reports only on
// release.
void SettingSliderWidgetTest::initShowsDefaultAndRange()
{
    // The default 4 is shown without trailing zeros.
    QCOMPARE(row->edit->text(), QStringLiteral("4"));
    QCOMPARE(row->edit->toolTip(), HELP);
    QCOMPARE(row->edit->maxLength(), 10);
    QCOMPARE(row->slider->minimum(), 0);
    QCOMPARE(row->slider->maximum(), 10000);
    QCOMPARE(row->slider->singleStep(), 100);
    QCOMPARE(row->slider->tickInterval(), 100);
    QCOMPARE(row->slider->pageStep(), 1000);
    QVERIFY(!row->slider->hasTracking());
    QCOMPARE(row->slider->toolTip(),
             QStringLiteral("Variable: \"mass\", Target: \"breasts\", Range: \"0 to 10\". "
                            "Right click to configure this slider."));
    QCOMPARE(row->button->text(), QStringLiteral("Set"));
}

// Handle, edit and value agree from the start, and setting up reports nothing.
void SettingSliderWidgetTest::startsAtTheDefault_data()
{
    QTest::addColumn<float>("defaultValue");
    QTest::addColumn<float>("minimum");
    QTest::addColumn<float>("maximum");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("position");

    QTest::newRow("4 in 0 to 10") << 4.0f << 0.0f << 10.0f << "4" << 4000;
    QTest::newRow("-1 in -1 to 0") << -1.0f << -1.0f << 0.0f << "-1" << -1000;
    QTest::newRow("9.80665 in 0 to 100") << 9.80665f << 0.0f << 100.0f << "9.80665" << 9807;
    QTest::newRow("0.5 in 0 to 1") << 0.5f << 0.0f << 1.0f << "0.5" << 500;
}

void SettingSliderWidgetTest::startsAtTheDefault()
{
    QFETCH(float, defaultValue);
    QFETCH(float, minimum);
    QFETCH(float, maximum);
    QFETCH(QString, edit);
    QFETCH(int, position);

    // Built by hand rather than through makeWidget, so the recorder is attached before init and
    // would catch anything init sends.
    cleanup();
    widget = std::make_unique<SettingSliderWidget>();
    EmissionRecorder duringInit(widget.get());
    widget->init(TARGET, MASS, HELP, defaultValue, minimum, maximum);
    row = std::make_unique<Row>(widget.get());

    // Setting up sends nothing.
    QCOMPARE(duringInit.values(), QString());
    QCOMPARE(row->edit->text(), edit);
    QCOMPARE(row->slider->value(), position);
    // The range in positions is the range in thousandths, rounded.
    QCOMPARE(row->slider->minimum(), qRound(minimum * 1000));
    QCOMPARE(row->slider->maximum(), qRound(maximum * 1000));
    // The value held is the default itself, not its slider position.
    EmissionRecorder sent(widget.get());
    // 9.80665 is sent as is, though the slider stands at 9807: the held value is not read back
    // from the position.
    widget->sendValue();
    QCOMPARE(sent.values(), EmissionRecorder::exactly({defaultValue}));
}

// Entering an edit and leaving it, or pressing Return in it, without typing applies nothing,
// also when the edit shows fewer digits than the value holds.
void SettingSliderWidgetTest::untouchedEditAppliesNothing_data()
{
    QTest::addColumn<float>("defaultValue");
    QTest::addColumn<float>("minimum");
    QTest::addColumn<float>("maximum");
    // NaN marks rows without a setValue; it is tested with isnan because NaN never compares equal
    // to anything.
    QTest::addColumn<float>("value"); // set before, or nan for none
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("position");
    QTest::addColumn<Action>("action");

    const float none = std::numeric_limits<float>::quiet_NaN();
    for (Action action : {Action::Leave, Action::Return}) {
        const char* how = action == Action::Leave ? "left" : "Return";
        QTest::addRow("default -1, %s", how)
            << -1.0f << -1.0f << 0.0f << none << "-1" << -1000 << action;
        QTest::addRow("default 9.80665, %s", how)
            << 9.80665f << 0.0f << 100.0f << none << "9.80665" << 9807 << action;
        // 1234.567 is shown as "1234.57"; if leaving or Return parsed that text, 1234.57 would be
        // sent. The range reaches 10000 so position 1234567 fits.
        QTest::addRow("1234.567 shown shorter, %s", how)
            << 4.0f << 0.0f << 10000.0f << 1234.567f << "1234.57" << 1234567 << action;
        // -0.000123457 is -0.123 thousandths, which rounds to position 0, and its text is cut to
        // "-0.0001235".
        QTest::addRow("-0.000123457 shown shorter, %s", how)
            << 0.0f << -1.0f << 10.0f << -0.000123457f << "-0.0001235" << 0 << action;
    }
}

void SettingSliderWidgetTest::untouchedEditAppliesNothing()
{
    QFETCH(float, defaultValue);
    QFETCH(float, minimum);
    QFETCH(float, maximum);
    QFETCH(float, value);
    QFETCH(QString, edit);
    QFETCH(int, position);
    QFETCH(Action, action);

    makeWidget(MASS, defaultValue, minimum, maximum);
    if (!std::isnan(value))
        widget->setValue(value);
    // What sendValue is expected to report: the value set, or the default when none was.
    const float held = std::isnan(value) ? defaultValue : value;
    EmissionRecorder sent(widget.get());

    // The click gives the edit focus; Tab then moves focus away, while Return keeps it.
    QTest::mouseClick(row->edit, Qt::LeftButton);
    QVERIFY(row->edit->hasFocus());
    if (action == Action::Leave)
        QTest::keyClick(row->edit, Qt::Key_Tab);
    else
        QTest::keyClick(row->edit, Qt::Key_Return);
    QCOMPARE(row->edit->hasFocus(), action != Action::Leave);

    // Neither way of finishing the edit sends anything when nothing was typed.
    QCOMPARE(sent.values(), QString());
    QCOMPARE(row->edit->text(), edit);
    QCOMPARE(row->slider->value(), position);
    // The full value is still held, not the shorter text the edit shows.
    widget->sendValue();
    QCOMPARE(sent.values(), EmissionRecorder::exactly({held}));
}

// A value is shown at the nearest thousandth; values are held within +-2e6, whose positions
// the slider's int range holds; one that is not a number stands at 0. The slider reports the
// position it settles at.
void SettingSliderWidgetTest::valueToPosition_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("position");

    const float inf = std::numeric_limits<float>::infinity();
    // Positions round to the nearest thousandth: 4.5678 gives 4567.8 and so 4568; 4.0004 gives
    // 4000.4 and so 4000.
    QTest::newRow("4.5678") << 4.5678f << 4568;
    QTest::newRow("0.251") << 0.251f << 251;
    QTest::newRow("4.003") << 4.003f << 4003;
    QTest::newRow("4.0004") << 4.0004f << 4000;
    QTest::newRow("-0.0015") << -0.0015f << -2;
    QTest::newRow("9.80665") << 9.80665f << 9807;
    // 1999999.875 is exact in float, so it lands on 1999999875 exactly.
    QTest::newRow("1999999.875") << 1999999.875f << 1999999875;
    QTest::newRow("2e6") << 2e6f << 2000000000;
    // 2147483.5 would still fit an int as 2147483500, yet it is held at 2e6 like every value
    // beyond it.
    QTest::newRow("2147483.5") << 2147483.5f << 2000000000;
    QTest::newRow("3e6") << 3e6f << 2000000000;
    QTest::newRow("-3e6") << -3e6f << -2000000000;
    QTest::newRow("1e30") << 1e30f << 2000000000;
    QTest::newRow("-1e30") << -1e30f << -2000000000;
    QTest::newRow("inf") << inf << 2000000000;
    QTest::newRow("-inf") << -inf << -2000000000;
    // A value that is not a number stands at position 0.
    QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN() << 0;
}

void SettingSliderWidgetTest::valueToPosition()
{
    QFETCH(float, value);
    QFETCH(int, position);

    // A range of +-2e6, so any clamping seen comes from the value limit, not the configured range.
    widget->setSliderConfig(-2e6f, 2e6f);
    // Starts at 1, position 1000, which no row expects, so every row moves the slider and reports
    // exactly once.
    widget->setValue(1.0f);
    EmissionRecorder sent(widget.get());

    widget->setValue(value);

    QCOMPARE(row->slider->value(), position);
    // What is sent is the value of the position the slider settled at, not the value given: 4.5678
    // sends 4.568.
    QCOMPARE(sent.values(), EmissionRecorder::exactly({valueAt(position)}));
    QCOMPARE(sent.emissions.front().target, TARGET);
    QCOMPARE(sent.emissions.front().variable, MASS);
}

// Whatever moves the slider, the position it reports maps back to itself: one report per
// move, and the slider stays where it was put.
void SettingSliderWidgetTest::everyPositionMapsToItself()
{
    // +-9000 gives positions +-9000000, which holds every position tried below.
    widget->setSliderConfig(-9000.0f, 9000.0f);
    std::vector<int> positions;
    // Every position near zero, then every 4093rd up to 8388608, then both ends at +-8388608.
    for (int position = -10000; position <= 10000; ++position)
        positions.push_back(position);
    for (int position = 14093; position < 8388608; position += 4093)
        positions.push_back(position);
    positions.push_back(8388608);
    positions.push_back(-8388608);

    for (int position : positions) {
        EmissionRecorder sent(widget.get());
        row->slider->setValue(position);
        // Exactly one report, of the position's own value, and the slider has not moved on from
        // where it was put.
        QVERIFY2(sent.emissions.size() == 1 && sent.emissions.front().value == valueAt(position)
                     && row->slider->value() == position,
                 qPrintable(QStringLiteral("position %1 sent %2 and ended at %3")
                                .arg(position)
                                .arg(sent.values())
                                .arg(row->slider->value())));
    }
}

// Each row starts from a slider of the variable with the given range, standing at start. A
// drag's range is narrow enough for every position to have a pixel of its own.
void SettingSliderWidgetTest::cascade_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<float>("minimum");
    QTest::addColumn<float>("maximum");
    QTest::addColumn<float>("start");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("input"); // typed text, or the position dragged to
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("position");

    const QString mass = MASS;
    const QString gravity = GRAVITY;
    // Turns a list of expected values into the text EmissionRecorder::values gives for them.
    auto sent = [](std::vector<float> values) { return EmissionRecorder::exactly(values); };

    // The range 4.5 to 4.6 covers 100 positions, so the drag can land on position 4567 itself.
    QTest::newRow("drag to 4567") << mass << 4.5f << 4.6f << 4.5f << Action::Drag << "4567"
                                  << sent({4.567f}) << "4.567" << 4567;
    QTest::newRow("drag to 251") << mass << 0.2f << 0.3f << 0.2f << Action::Drag << "251"
                                 << sent({0.251f}) << "0.251" << 251;
    QTest::newRow("drag to 4002") << mass << 3.95f << 4.05f << 4.0f << Action::Drag << "4002"
                                  << sent({4.002f}) << "4.002" << 4002;
    QTest::newRow("drag to 4003") << mass << 3.95f << 4.05f << 4.0f << Action::Drag << "4003"
                                  << sent({4.003f}) << "4.003" << 4003;
    // Starting at 4.567 puts the slider at 4567 already; dragging back to it reports nothing.
    QTest::newRow("drag back to where it stood") << mass << 4.5f << 4.6f << 4.567f << Action::Drag
                                                 << "4567" << sent({}) << "4.567" << 4567;

    // Typing 4.5678 moves the slider from 0 to 4568, which reports 4.568, and Set then sends that
    // again; the edit shows the slider's thousandth.
    QTest::newRow("Set moves the slider") << mass << 0.0f << 10.0f << 0.0f << Action::Set
                                          << "4.5678" << sent({4.568f, 4.568f}) << "4.568"
                                          << 4568;
    // Here the slider already stands at 4568, so it does not move and Set sends the typed 4.5678
    // itself, which stays in the edit.
    QTest::newRow("Set at the slider's position") << mass << 0.0f << 10.0f << 4.568f
                                                  << Action::Set << "4.5678" << sent({4.5678f})
                                                  << "4.5678" << 4568;
    QTest::newRow("Set 0.251") << mass << 0.0f << 10.0f << 0.0f << Action::Set << "0.251"
                               << sent({0.251f, 0.251f}) << "0.251" << 251;
    // Text that is not a number becomes 0: the slider's move from 4000 reports once and Set once
    // more; starting at 0, only Set sends.
    QTest::newRow("Set not a number") << mass << 0.0f << 10.0f << 4.0f << Action::Set << "abc"
                                      << sent({0, 0}) << "0" << 0;
    QTest::newRow("Set not a number at 0") << mass << 0.0f << 10.0f << 0.0f << Action::Set
                                           << "abc" << sent({0}) << "0" << 0;
    QTest::newRow("Set inf") << mass << 0.0f << 10.0f << 4.0f << Action::Set << "inf"
                             << sent({0, 0}) << "0" << 0;
    QTest::newRow("Set -inf") << mass << 0.0f << 10.0f << 4.0f << Action::Set << "-inf"
                              << sent({0, 0}) << "0" << 0;
    QTest::newRow("Set nan") << mass << 0.0f << 10.0f << 4.0f << Action::Set << "nan"
                             << sent({0, 0}) << "0" << 0;
    QTest::newRow("Set beyond float") << mass << 0.0f << 10.0f << 4.0f << Action::Set << "1e39"
                                      << sent({0, 0}) << "0" << 0;
    // Values outside the configured range are neither clamped to it nor rejected.
    QTest::newRow("Set above the range") << mass << 0.0f << 10.0f << 4.0f << Action::Set << "20"
                                         << sent({20, 20}) << "20" << 20000;
    QTest::newRow("Set below the range") << mass << 0.0f << 10.0f << 4.0f << Action::Set << "-5"
                                         << sent({-5, -5}) << "-5" << -5000;
    // Beyond the slider's reach the value is held at 2e6, and what is sent is what is shown.
    QTest::newRow("Set beyond the slider's reach") << mass << 0.0f << 10.0f << 4.0f << Action::Set
                                                  << "3e6" << sent({2e6f, 2e6f}) << "2e+06"
                                                  << 2000000000;
    QTest::newRow("Set 1e30") << mass << 0.0f << 10.0f << 4.0f << Action::Set << "1e30"
                              << sent({2e6f, 2e6f}) << "2e+06" << 2000000000;
    QTest::newRow("Set -1e30") << mass << 0.0f << 10.0f << 4.0f << Action::Set << "-1e30"
                               << sent({-2e6f, -2e6f}) << "-2e+06" << -2000000000;
    // The slider already stands at the limit, so only Set sends.
    QTest::newRow("Set at the limit") << mass << 0.0f << 2e6f << 2e6f << Action::Set << "1e30"
                                      << sent({2e6f}) << "2e+06" << 2000000000;

    // Return and leaving send only through the slider's move: once when it moves, nothing when it
    // stands at the position already or the text is unchanged, unlike Set.
    QTest::newRow("Return moves the slider") << mass << 0.0f << 10.0f << 0.0f << Action::Return
                                             << "4.5678" << sent({4.568f}) << "4.568" << 4568;
    QTest::newRow("Return at the slider's position") << mass << 0.0f << 10.0f << 4.568f
                                                     << Action::Return << "4.5678" << sent({})
                                                     << "4.5678" << 4568;
    QTest::newRow("Return unchanged") << mass << 0.0f << 10.0f << 4.0f << Action::Return << "4"
                                      << sent({}) << "4" << 4000;
    QTest::newRow("Return not a number") << mass << 0.0f << 10.0f << 4.0f << Action::Return
                                         << "abc" << sent({0}) << "0" << 0;
    QTest::newRow("Return inf") << mass << 0.0f << 10.0f << 4.0f << Action::Return << "inf"
                                << sent({0}) << "0" << 0;
    QTest::newRow("Return above the range") << mass << 0.0f << 10.0f << 4.0f << Action::Return
                                            << "20" << sent({20}) << "20" << 20000;
    QTest::newRow("Return 99999999") << mass << 0.0f << 10.0f << 4.0f << Action::Return
                                     << "99999999" << sent({2e6f}) << "2e+06" << 2000000000;
    QTest::newRow("Return -1e30") << mass << 0.0f << 10.0f << 4.0f << Action::Return << "-1e30"
                                  << sent({-2e6f}) << "-2e+06" << -2000000000;

    QTest::newRow("Leave moves the slider") << mass << 0.0f << 10.0f << 0.0f << Action::Leave
                                            << "4.5678" << sent({4.568f}) << "4.568" << 4568;
    QTest::newRow("Leave at the slider's position") << mass << 0.0f << 10.0f << 4.568f
                                                    << Action::Leave << "4.5678" << sent({})
                                                    << "4.5678" << 4568;
    QTest::newRow("Leave 1e30") << mass << 0.0f << 10.0f << 4.0f << Action::Leave << "1e30"
                                << sent({2e6f}) << "2e+06" << 2000000000;

    // Gravity's default 9.80665 has position 9807; starting at 9.807 the slider does not move, so
    // Reset sends the default exactly once and shows all its digits.
    QTest::newRow("Reset at the default's position") << gravity << 0.0f << 100.0f << 9.807f
                                                     << Action::Reset << "" << sent({9.80665f})
                                                     << "9.80665" << 9807;
    // From 1 the slider moves to 9807 and reports 9.807; Reset then sends 9.807, the value at that
    // position.
    QTest::newRow("Reset elsewhere") << gravity << 0.0f << 100.0f << 1.0f << Action::Reset << ""
                                     << sent({9.807f, 9.807f}) << "9.807" << 9807;
    // Reset goes to the default 4 even though it lies below the configured range of 5 to 10.
    QTest::newRow("Reset outside the range") << mass << 5.0f << 10.0f << 6.0f << Action::Reset
                                             << "" << sent({4, 4}) << "4" << 4000;
}

void SettingSliderWidgetTest::cascade()
{
    QFETCH(QString, variable);
    QFETCH(float, minimum);
    QFETCH(float, maximum);
    QFETCH(float, start);
    QFETCH(Action, action);
    QFETCH(QString, input);
    QFETCH(QString, sent);
    QFETCH(QString, edit);
    QFETCH(int, position);

    // Gravity rows need a widget whose default is 9.80665; other rows keep the one from init.
    if (variable == QLatin1String(GRAVITY))
        makeWidget(GRAVITY, 9.80665f, 0.0f, 100.0f);
    widget->setSliderConfig(minimum, maximum);
    widget->setValue(start);
    // Attached after range and start are set, so only the action's own emissions are recorded.
    EmissionRecorder recorder(widget.get());

    switch (action) {
    case Action::Drag: {
        // Before the release the handle is at the dragged position but nothing has been reported.
        const QPoint release = pressAndDrag(row->slider, input.toInt());
        QCOMPARE(row->slider->sliderPosition(), input.toInt());
        QCOMPARE(recorder.values(), QString());
        QTest::mouseRelease(row->slider, Qt::LeftButton, Qt::NoModifier, release);
        break;
    }
    case Action::Set:
        typeInto(row->edit, input);
        QTest::mouseClick(row->button, Qt::LeftButton);
        break;
    case Action::Return:
        typeInto(row->edit, input);
        QTest::keyClick(row->edit, Qt::Key_Return);
        break;
    case Action::Leave:
        typeInto(row->edit, input);
        QTest::keyClick(row->edit, Qt::Key_Tab);
        // Leaving only counts once focus has really moved off the edit.
        QVERIFY(!row->edit->hasFocus());
        break;
    case Action::Reset:
        QVERIFY(chooseFromContextMenu(row->slider, QStringLiteral("Reset to Default Value")));
        break;
    }

    QCOMPARE(recorder.values(), sent);
    for (const auto& emission : recorder.emissions) {
        QCOMPARE(emission.target, TARGET);
        QCOMPARE(QString::fromLatin1(emission.variable), variable);
    }
    QCOMPARE(row->edit->text(), edit);
    QCOMPARE(row->slider->value(), position);
}

// With the default range one pixel can cover more than one position, so the drag is checked only
// to have passed 5000, and the report must match wherever it landed.
void SettingSliderWidgetTest::dragReportsOnlyOnRelease()
{
    widget->setValue(1.0f);
    EmissionRecorder sent(widget.get());

    const QPoint release = pressAndDrag(row->slider, 7000);
    const int dragged = row->slider->sliderPosition();
    QVERIFY(dragged > 5000);
    QTest::mouseRelease(row->slider, Qt::LeftButton, Qt::NoModifier, release);

    QCOMPARE(sent.values(), EmissionRecorder::exactly({valueAt(dragged)}));
    QCOMPARE(row->slider->value(), dragged);
}

// A value whose text would not fit the edit is shown with fewer digits; Set applies what is
// shown.
void SettingSliderWidgetTest::longValuesFitTheEdit_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("shown");

    // Each text fits the edit's ten characters: -1234567 becomes "-1.235e+06", and the small
    // values lose their last digits.
    QTest::newRow("-1234567") << -1234567.0f << "-1.235e+06";
    QTest::newRow("0.000123457") << 0.000123457f << "0.00012346";
    QTest::newRow("-0.000123457") << -0.000123457f << "-0.0001235";
    QTest::newRow("123456") << 123456.0f << "123456";
}

void SettingSliderWidgetTest::longValuesFitTheEdit()
{
    QFETCH(float, value);
    QFETCH(QString, shown);

    widget->setSliderConfig(-2e6f, 2e6f);
    widget->setValue(0.0f); // so that values near 0 leave the slider where it stands
    widget->setValue(value);
    QCOMPARE(row->edit->text(), shown);

    // Set sends the value of the shown text, compared through the same text form.
    EmissionRecorder sent(widget.get());
    QTest::mouseClick(row->button, Qt::LeftButton);
    QVERIFY(!sent.emissions.empty());
    QCOMPARE(EmissionRecorder::exactly({sent.emissions.back().value}),
             EmissionRecorder::exactly({shown.toFloat()}));
}

void SettingSliderWidgetTest::valueOutsideRangeWidensIt()
{
    // Typing 20 beyond the range 0 to 10 and pressing Set widens the range to reach it.
    typeInto(row->edit, QStringLiteral("20"));
    QTest::mouseClick(row->button, Qt::LeftButton);

    QCOMPARE(row->slider->minimum(), 0);
    QCOMPARE(row->slider->maximum(), 20000);
    // The steps follow the wider span: 20000 positions give a tick and single step of 200 and a
    // page step of 2000.
    QCOMPARE(row->slider->singleStep(), 200);
    QCOMPARE(row->slider->tickInterval(), 200);
    QCOMPARE(row->slider->pageStep(), 2000);
    QVERIFY(row->slider->toolTip().contains(QStringLiteral("Range: \"0 to 20\"")));

    // The configuration dialog is a child of the widget, and its fields follow the widened range.
    auto* dialog = widget->findChild<SliderConfigDialog*>();
    QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("minValue"))->text(), QStringLiteral("0"));
    QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("maxValue"))->text(), QStringLiteral("20"));
    QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("tickIntervalValue"))->text(),
             QStringLiteral("0.2"));
}

void SettingSliderWidgetTest::configureSlider_data()
{
    QTest::addColumn<QStringList>("typed"); // minimum, maximum, tick
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QList<int>>("slider"); // minimum, maximum, single step, page step, position
    QTest::addColumn<QString>("range");     // as the tool tip shows it
    QTest::addColumn<QStringList>("shown"); // the dialog's fields afterwards

    auto sent = [](std::vector<float> values) { return EmissionRecorder::exactly(values); };
    const int max = INT_MAX_POSITION;
    const int min = INT_MIN_POSITION;

    // 2 to 5 with a tick of 0.5: single step 500, page step a tenth of 3000; the value 4 stays
    // inside, so nothing is sent.
    QTest::newRow("wider") << QStringList{"2", "5", "0.5"} << sent({})
                           << QList<int>{2000, 5000, 500, 300, 4000} << "2 to 5"
                           << QStringList{"2", "5", "0.5"};
    // 4 lies below 5 to 10, so the value moves to 5 and that is sent.
    QTest::newRow("excludes the value") << QStringList{"5", "10", "0.05"} << sent({5})
                                        << QList<int>{5000, 10000, 50, 500, 5000} << "5 to 10"
                                        << QStringList{"5", "10", "0.05"};
    // The slider ends at 2000 to 2000 and the value moves to 5 and then to 2, while the tool tip
    // keeps the typed order and "0.10" is shown as "0.1".
    QTest::newRow("minimum above maximum") << QStringList{"5", "2", "0.10"} << sent({5, 2})
                                           << QList<int>{2000, 2000, 100, 300, 2000} << "5 to 2"
                                           << QStringList{"5", "2", "0.1"};
    // Text that is not a number becomes 0; a tick of 0 gives a single step of 0.
    QTest::newRow("not numbers") << QStringList{"abc", "8", "x"} << sent({})
                                 << QList<int>{0, 8000, 0, 800, 4000} << "0 to 8"
                                 << QStringList{"0", "8", "0"};
    // Every non-finite entry becomes 0, collapsing the range to 0 and moving the value there.
    QTest::newRow("non-finite") << QStringList{"-inf", "nan", "inf"} << sent({0})
                                << QList<int>{0, 0, 0, 0, 0} << "0 to 0"
                                << QStringList{"0", "0", "0"};
    // 1e7 is 1e10 positions, so minimum, maximum and the tick's 1e12 clamp to the int limits; the
    // page step is a tenth of the span of 2e10 positions, 2000000000.
    QTest::newRow("beyond the int range") << QStringList{"-1e7", "1e7", "1e9"} << sent({})
                                          << QList<int>{min, max, max, 2000000000, 4000}
                                          << "-1e+07 to 1e+07"
                                          << QStringList{"-1e+07", "1e+07", "1e+09"};
}

void SettingSliderWidgetTest::configureSlider()
{
    QFETCH(QStringList, typed);
    QFETCH(QString, sent);
    QFETCH(QList<int>, slider);
    QFETCH(QString, range);
    QFETCH(QStringList, shown);

    widget->setValue(4.0f);
    EmissionRecorder recorder(widget.get());
    QStringList opened;
    // Runs once the dialog is modal: records what each field showed, types the row's entries, then
    // presses OK.
    WhenShown dialog(QApplication::activeModalWidget, [&](QWidget* window) {
        for (const char* name : {"minValue", "maxValue", "tickIntervalValue"}) {
            auto* field = window->findChild<QLineEdit*>(QLatin1String(name));
            opened << field->text();
            // takeFirst hands out the typed entries in field order: minimum, maximum, tick.
            typeInto(field, typed.takeFirst());
        }
        auto* box = window->findChild<QDialogButtonBox*>();
        QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });

    QStringList entries;
    QVERIFY(chooseFromContextMenu(row->slider, QStringLiteral("Configure Slider..."), &entries));
    QCOMPARE(entries,
             (QStringList{"Configure Slider...", "Reset to Default Value",
                          "Split/Join Right and Left Sliders", "Help on this variable..."}));
    QVERIFY(dialog.handled());
    // The dialog opens on the current range and the default tick of a hundredth.
    QCOMPARE(opened, (QStringList{"0", "10", "0.1"}));

    QCOMPARE(recorder.values(), sent);
    const QList<int> actual{row->slider->minimum(), row->slider->maximum(),
                            row->slider->singleStep(), row->slider->pageStep(),
                            row->slider->value()};
    QCOMPARE(actual, slider);
    // The tick interval follows the single step.
    QCOMPARE(row->slider->tickInterval(), slider[2]);
    QVERIFY2(row->slider->toolTip().contains(QStringLiteral("Range: \"%1\"").arg(range)),
             qPrintable(row->slider->toolTip()));
    auto* configDialog = widget->findChild<SliderConfigDialog*>();
    QStringList fields;
    for (const char* name : {"minValue", "maxValue", "tickIntervalValue"})
        fields << configDialog->findChild<QLineEdit*>(QLatin1String(name))->text();
    QCOMPARE(fields, shown);
}

void SettingSliderWidgetTest::cancelledConfigurationChangesNothing()
{
    widget->setValue(4.0f);
    EmissionRecorder sent(widget.get());
    // Types a new minimum and cancels, which must leave range, position and reports as they were.
    WhenShown dialog(QApplication::activeModalWidget, [](QWidget* window) {
        typeInto(window->findChild<QLineEdit*>(QStringLiteral("minValue")), QStringLiteral("5"));
        auto* box = window->findChild<QDialogButtonBox*>();
        QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    QVERIFY(chooseFromContextMenu(row->slider, QStringLiteral("Configure Slider...")));
    QVERIFY(dialog.handled());

    QCOMPARE(sent.values(), QString());
    QCOMPARE(row->slider->minimum(), 0);
    QCOMPARE(row->slider->maximum(), 10000);
    QCOMPARE(row->slider->value(), 4000);
}

void SettingSliderWidgetTest::helpShowsTheHelpText()
{
    QString title;
    QString text;
    WhenShown box(QApplication::activeModalWidget, [&](QWidget* window) {
        auto* messageBox = qobject_cast<QMessageBox*>(window);
        QVERIFY(messageBox);
        title = messageBox->windowTitle();
        text = messageBox->text();
        // An information box with its single OK button, pressed to close it.
        QCOMPARE(messageBox->icon(), QMessageBox::Information);
        QCOMPARE(messageBox->buttons().size(), 1);
        messageBox->button(QMessageBox::Ok)->click();
    });
    QVERIFY(chooseFromContextMenu(row->slider, QStringLiteral("Help on this variable...")));
    QVERIFY(box.handled());
    QCOMPARE(title, QStringLiteral("Variable Help"));
    QCOMPARE(text, HELP);
}

// Split/join is only passed on to the owner through the signal; the widget sends no value.
void SettingSliderWidgetTest::splitJoinAsksTheOwner()
{
    QSignalSpy toggled(widget.get(), &SettingSliderWidget::toggleJoinedSplit);
    EmissionRecorder sent(widget.get());
    QVERIFY(chooseFromContextMenu(row->slider, QStringLiteral("Split/Join Right and Left Sliders")));
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(sent.values(), QString());
}

void SettingSliderWidgetTest::onlyTheSliderOpensTheMenu()
{
    // The edit opens its own standard menu.
    QObject* menuOwner = nullptr;
    // Records who owns the menu that opens on the edit, then closes it.
    WhenShown editMenu(activeMenu, [&](QWidget* menu) {
        menuOwner = menu->parent();
        menu->close();
    });
    rightClick(row->edit);
    QTRY_VERIFY(editMenu.handled());
    QCOMPARE(menuOwner, row->edit);

    // Catches any menu opening on the button or a corner of the widget; none is expected within
    // the wait.
    WhenShown anyMenu(activeMenu, [](QWidget* menu) { menu->close(); }, 200);
    rightClick(row->button);
    rightClick(widget.get(), QPoint(2, 2));
    QTest::qWait(300);
    QVERIFY(!anyMenu.handled());
}

QTEST_MAIN(SettingSliderWidgetTest)
#include "SettingSliderWidgetTest.moc"
