/*
 * Tests a setting widget that holds a joined slider and a split pair of left and right sliders,
 * driving it on a real shown window. Each test gets a fresh widget from init(), set to 4 within 0
 * to 10 with a help text, and cleanup() destroys it. Sliders are found by object name through
 * slider(), and joinedShown() reports which half is displayed. An EmissionRecorder attached to the
 * widget collects what it sends, and its described() strings read "target variable value".
 */
#include "SettingSliderWidget.h"
#include "SettingWidget.h"

#include "WidgetTestSupport.h"

#include <QPushButton>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

// Region, side and variable names passed to init(); they come back as the targets and variable of
// recorded emissions.
const char* const REGION = "breasts";
const char* const LEFT = "lbreast";
const char* const RIGHT = "rbreast";
const char* const MASS = "mass";

// The three parts of one slider row, looked up together so a test can read both the slider
// position and the edit text.
struct Slider
{
    SettingSliderWidget* widget;
    QSlider* slider;
    QLineEdit* edit;
};

} // namespace

class SettingWidgetTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsJoined();
    void setValues_data();
    void setValues();
    void menuSwitchesBetweenJoinedAndSplit();
    void forwardsEachSlidersValue();

private:
    Slider slider(const char* name) const;
    bool joinedShown() const;

    std::unique_ptr<SettingWidget> widget;
};

// The window is activated and awaited so that typing, clicks and context menus in the tests reach
// the widget.
void SettingWidgetTest::init()
{
    widget = std::make_unique<SettingWidget>();
    widget->resize(800, 200);
    widget->init(REGION, LEFT, RIGHT, MASS, QStringLiteral("help"), 4.0f, 0.0f, 10.0f);
    widget->show();
    QApplication::setActiveWindow(widget.get());
    QVERIFY(QTest::qWaitForWindowActive(widget.get()));
}

void SettingWidgetTest::cleanup()
{
    widget.reset();
}

// Finds the slider row by object name, then the QSlider and QLineEdit inside it by their own
// object names.
Slider SettingWidgetTest::slider(const char* name) const
{
    auto* sliderWidget = widget->findChild<SettingSliderWidget*>(QLatin1String(name));
    return {sliderWidget, sliderWidget->findChild<QSlider*>(QStringLiteral("slider")),
            sliderWidget->findChild<QLineEdit*>(QStringLiteral("settingEdit"))};
}

// Exactly one half should be visible; if both or neither are, this warns and returns false, since
// that is neither the joined nor the split state.
bool SettingWidgetTest::joinedShown() const
{
    const bool joined = slider("joinedSettingWidget").widget->isVisible();
    const bool split = widget->findChild<QWidget*>(QStringLiteral("splitSettingWidgetContainer"))
                           ->isVisible();
    if (joined == split)
        qWarning("joined and split are both %s", joined ? "shown" : "hidden");
    return joined && !split;
}

// The slider runs in thousandths of the value: 4 shows as position 4000 and the maximum 10 as
// 10000. All three rows start from the same init() values.
void SettingWidgetTest::startsJoined()
{
    QVERIFY(joinedShown());
    for (const char* name : {"joinedSettingWidget", "leftSettingWidget", "rightSettingWidget"}) {
        const Slider s = slider(name);
        QCOMPARE(s.edit->text(), QStringLiteral("4"));
        QCOMPARE(s.slider->value(), 4000);
        QCOMPARE(s.edit->toolTip(), QStringLiteral("help"));
        QCOMPARE(s.slider->maximum(), 10000);
    }
}

// Before each row the joined, left and right sliders stand at 1, 2 and 3.
void SettingWidgetTest::setValues_data()
{
    QTest::addColumn<float>("left");
    QTest::addColumn<float>("right");
    QTest::addColumn<bool>("joined");
    QTest::addColumn<QStringList>("edits"); // joined, left, right afterwards
    QTest::addColumn<QStringList>("sent");

    // NaN never equals itself, so NaN rows expect the split view; the expected edits and emissions
    // show NaN as 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("equal") << 4.0f << 4.0f << true << QStringList{"4", "2", "3"}
                           << QStringList{"breasts mass 4"};
    QTest::newRow("unequal") << 4.0f << 5.0f << false << QStringList{"1", "4", "5"}
                             << QStringList{"lbreast mass 4", "rbreast mass 5"};
    // 0 and -0 compare equal as floats, so this row expects the joined view with a single
    // emission.
    QTest::newRow("0 and -0") << 0.0f << -0.0f << true << QStringList{"0", "2", "3"}
                              << QStringList{"breasts mass 0"};
    // Both sides equal the joined slider's current 1, so no emission is expected.
    QTest::newRow("unchanged") << 1.0f << 1.0f << true << QStringList{"1", "2", "3"}
                               << QStringList{};
    QTest::newRow("nan and nan") << nan << nan << false << QStringList{"1", "0", "0"}
                                 << QStringList{"lbreast mass 0", "rbreast mass 0"};
    QTest::newRow("nan and 4") << nan << 4.0f << false << QStringList{"1", "0", "4"}
                               << QStringList{"lbreast mass 0", "rbreast mass 4"};
}

void SettingWidgetTest::setValues()
{
    QFETCH(float, left);
    QFETCH(float, right);
    QFETCH(bool, joined);
    QFETCH(QStringList, edits);
    QFETCH(QStringList, sent);

    slider("joinedSettingWidget").widget->setValue(1.0f);
    slider("leftSettingWidget").widget->setValue(2.0f);
    slider("rightSettingWidget").widget->setValue(3.0f);
    // A joined row starts from the split view, so passing proves that setValues() switches to
    // joined rather than just staying there.
    if (joined)
        widget->showSplitSettings();
    // Created after the setup values, so only what setValues() sends is recorded.
    EmissionRecorder recorder(widget.get());

    widget->setValues(left, right);

    QCOMPARE(joinedShown(), joined);
    QStringList actual;
    for (const char* name : {"joinedSettingWidget", "leftSettingWidget", "rightSettingWidget"})
        actual << slider(name).edit->text();
    QCOMPARE(actual, edits);
    QCOMPARE(recorder.described(), sent);
}

// Switching views through the menu must not send anything, whichever slider's menu is used.
void SettingWidgetTest::menuSwitchesBetweenJoinedAndSplit()
{
    // Unequal values give the split sliders 4 and 5, which must survive the trip through the
    // joined view.
    widget->setValues(4.0f, 5.0f);
    widget->showJoinedSetting();
    EmissionRecorder recorder(widget.get());

    QVERIFY(chooseFromContextMenu(slider("joinedSettingWidget").slider,
                                  QStringLiteral("Split/Join Right and Left Sliders")));
    QVERIFY(!joinedShown());
    QCOMPARE(slider("leftSettingWidget").edit->text(), QStringLiteral("4"));
    QCOMPARE(slider("rightSettingWidget").edit->text(), QStringLiteral("5"));

    QVERIFY(chooseFromContextMenu(slider("rightSettingWidget").slider,
                                  QStringLiteral("Split/Join Right and Left Sliders")));
    QVERIFY(joinedShown());
    widget->showSplitSettings();
    QVERIFY(chooseFromContextMenu(slider("leftSettingWidget").slider,
                                  QStringLiteral("Split/Join Right and Left Sliders")));
    QVERIFY(joinedShown());
    QCOMPARE(recorder.described(), QStringList());
}

// Each pass shows the half that holds the slider, types 5, 6 or 7 and clicks the row's button.
void SettingWidgetTest::forwardsEachSlidersValue()
{
    EmissionRecorder recorder(widget.get());
    const char* const targets[] = {REGION, LEFT, RIGHT};
    const char* const names[] = {"joinedSettingWidget", "leftSettingWidget", "rightSettingWidget"};
    for (int i = 0; i < 3; ++i) {
        if (i == 0)
            widget->showJoinedSetting();
        else
            widget->showSplitSettings();
        const Slider s = slider(names[i]);
        typeInto(s.edit, QString::number(i + 5));
        QTest::mouseClick(s.widget->findChild<QPushButton*>(), Qt::LeftButton);
    }

    // Two identical emissions are expected per slider, so index i / 2 maps emissions 0–1, 2–3 and
    // 4–5 to the joined, left and right targets.
    QCOMPARE(recorder.described(),
             (QStringList{"breasts mass 5", "breasts mass 5", "lbreast mass 6", "lbreast mass 6",
                          "rbreast mass 7", "rbreast mass 7"}));
    for (size_t i = 0; i < recorder.emissions.size(); ++i) {
        QCOMPARE(recorder.emissions[i].target, targets[i / 2]);
        QCOMPARE(recorder.emissions[i].variable, MASS);
    }
}

QTEST_MAIN(SettingWidgetTest)
#include "SettingWidgetTest.moc"
