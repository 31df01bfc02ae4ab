/*
 * Builds the page for one body region from one table of spring variables. Each entry links a
 * SettingWidget member of the form to the name sent in commands, the name read from the mod's
 * settings reply, a help text, a default and a range. init and update both walk the table, so a
 * row added to it is set up, forwarded and updated without other changes. update fills every row
 * from the mod's left and right JSON objects while blocking this page's own signal.
 */
#include "SpringSettingsWidget.h"
#include "ui_SpringSettingsWidget.h"

#include <QEvent>
#include <QJsonObject>
#include <QSignalBlocker>

#include <stdexcept>

// The help texts are defined here and declared extern in the header; the table stores their
// addresses and reads them only in init.
const char* MASS_TOOLTIP =
    "Mass is how heavy the body part is (in kilograms). How resistant it is to its position "
    "changing. Higher values will make the targeted body parts heavier in the simulation.";
const char* DAMPING_TOOLTIP =
    "Damping is how fast the bouncing stops. Kinda like friction on the spring. Higher values "
    "make the bouncing stop quicker.";
const char* SPRING_K_TOOLTIP =
    "The springK constant defines the spring characteristics of the simulation. Basically how "
    "elastic the spring is and how it will respond when force acts upon it. Google \"Hooke's "
    "Law\" for more information. Higher values will make the spring act more springy. \"For "
    "every action, there is an equal and opposite reaction.\"";
const char* POWER_TOOLTIP =
    "Power is is the multiplier for the force that acts on the simulations at \"1.0\" the "
    "force is unchanged. \"2.0\" is double, \"0.5\" is half. I don't recommend playing with "
    "this one. I put it in for debugging purposes and will probably remove it in the future.";
const char* GRAVITY_TOOLTIP =
    "Gravity is the gravity constant of the simulations, a constant downward force acting on "
    "the springs in meters per second. \"9.80665\" is the gravity of earth. KOVA assumes every "
    "sim is 1.7272 meters tall, or 5'8\". Higher gravity levels will will make everything sag "
    "much more. I wouldn't play with this one either, unless you'd like to pretend your sims "
    "live on another planet or if they're training to fight Cell or something.";
const char* ANG_DAMPING_TOOLTIP =
    "Defines the angular damping variable.";
const char* ANG_SPRING_K_TOOLTIP =
    "Defines the angular spring k variable.";
const char* MIN_TOOLTIP =
    "min(X|Y|Z) defines how far a simulator can deviate from its target position on the "
    "specified axis in the negative direction.";
const char* MAX_TOOLTIP =
    "max(X|Y|Z) defines how far a simulator can deviate from its target position on the "
    "specified axis in the positive direction.";

namespace {

using Form = Ui_SpringSettingsWidget;

// setting is a pointer to a member of the form. Applied with ->* to the ui of any page, it yields
// that page's widget, so one table serves every region.
struct SpringVariable
{
    SettingWidget* Form::*setting;
    const char* commandName; // sent as the variable of a spring command
    // This name differs from commandName only in the two angular rows, where "angDamping" is sent
    // but "angularDamping" is read.
    const char* replyName;   // read from a side object of the settings reply
    const char* const* helpText;
    // The default starts each slider; a reply value outside minimum and maximum widens that
    // slider's range, so a mass of 12 moves its maximum from 10 to 12.
    float defaultValue;
    float minimum;
    float maximum;
};

// The rows of a page, in the order they are set up and updated.
const SpringVariable SPRING_VARIABLES[] = {
    {&Form::massSetting,       "mass",       "mass",           &MASS_TOOLTIP,         4,        0,  10},
    {&Form::dampingSetting,    "damping",    "damping",        &DAMPING_TOOLTIP,      10,       0,  100},
    {&Form::springKSetting,    "springK",    "springK",        &SPRING_K_TOOLTIP,     500,      0,  2000},
    {&Form::powerSetting,      "power",      "power",          &POWER_TOOLTIP,        1,        0,  10},
    {&Form::gravitySetting,    "gravity",    "gravity",        &GRAVITY_TOOLTIP,      9.80665f, 0,  100},
    {&Form::angDampingSetting, "angDamping", "angularDamping", &ANG_DAMPING_TOOLTIP,  10,       0,  100},
    {&Form::angSpringKSetting, "angSpringK", "angularSpringK", &ANG_SPRING_K_TOOLTIP, 200,      0,  1000},
    {&Form::minXSetting,       "minX",       "minX",           &MIN_TOOLTIP,          -1,       -1, 0},
    {&Form::minYSetting,       "minY",       "minY",           &MIN_TOOLTIP,          -1,       -1, 0},
    {&Form::minZSetting,       "minZ",       "minZ",           &MIN_TOOLTIP,          -1,       -1, 0},
    {&Form::maxXSetting,       "maxX",       "maxX",           &MAX_TOOLTIP,          1,        0,  1},
    {&Form::maxYSetting,       "maxY",       "maxY",           &MAX_TOOLTIP,          1,        0,  1},
    {&Form::maxZSetting,       "maxZ",       "maxZ",           &MAX_TOOLTIP,          1,        0,  1},
};

} // namespace

SpringSettingsWidget::SpringSettingsWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_SpringSettingsWidget)
{
    ui->setupUi(this);
}

SpringSettingsWidget::~SpringSettingsWidget()
{
    delete ui;
}

// Must run before update, because it binds every row to its targets and variable. Each call adds
// one more forwarding connection per row.
void SpringSettingsWidget::init(const char* region, const char* left, const char* right)
{
    for (const SpringVariable& variable : SPRING_VARIABLES) {
        // Picks the widget of this row from this page's own form.
        SettingWidget* setting = ui->*variable.setting;
        setting->init(region, left, right, variable.commandName,
                      QString::fromUtf8(*variable.helpText), variable.defaultValue,
                      variable.minimum, variable.maximum);
        // A signal-to-signal connection, so every row's report goes out unchanged as the page's
        // own springVariableChanged.
        connect(setting, &SettingWidget::springVariableChanged, this,
                &SpringSettingsWidget::springVariableChanged);
    }
}

void SpringSettingsWidget::update(const QJsonObject& left, const QJsonObject& right)
{
    // The check runs before anything is set, so a reply with an empty side object leaves every row
    // as it was.
    if (left.isEmpty() || right.isEmpty())
        throw std::runtime_error("Unable to parse spring settings");

    // The rows still see every change; only this page's own signal stays quiet.
    const QSignalBlocker blocker(this);
    for (const SpringVariable& variable : SPRING_VARIABLES) {
        // The reply names are plain ASCII, so a Latin-1 conversion gives the same keys.
        const QString name = QString::fromLatin1(variable.replyName);
        // A missing or non-numeric key reads as 0, so a reply without "gravity" shows 0 on both
        // sides. The double is narrowed to float, as the sliders hold.
        const float rightValue = float(right.value(name).toDouble(0));
        const float leftValue = float(left.value(name).toDouble(0));
        (ui->*variable.setting)->setValues(leftValue, rightValue);
    }
}

void SpringSettingsWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
