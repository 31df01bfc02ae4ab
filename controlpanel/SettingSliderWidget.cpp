#include "SettingSliderWidget.h"
#include "ui_SettingSliderWidget.h"

#include "SliderConfigDialog.h"

#include "KOVAInstall/Util.h"

#include <QEvent>
#include <QMenu>
#include <QMessageBox>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Values are held within this bound: the largest round value whose positions fit the slider's
// int range and whose text, "2e+06", fits the edit exactly.
constexpr float VALUE_LIMIT = 2e6f;

// Slider positions are thousandths of the value's unit, rounded to the nearest so that
// every position maps back to itself. Positions beyond the slider's int range are clamped
// to it; a value that is not a number sits at 0.
int toPosition(float value)
{
    const double position = std::round(double(value) * 1000.0);
    if (std::isnan(position))
        return 0;
    return int(std::clamp(position, double(std::numeric_limits<int>::min()),
                          double(std::numeric_limits<int>::max())));
}

float toValue(int position)
{
    return float(position / 1000.0);
}

// The edit keeps at most maxLength characters. A value whose six-digit text is longer is
// shown with fewer digits, so that reading the edit back gives the value shown.
QString editText(float value, int maxLength)
{
    QString text;
    for (int precision = 6; precision > 0; --precision) {
        text = QString::number(value, 'g', precision);
        if (text.size() <= maxLength)
            break;
    }
    return text;
}

} // namespace

SettingSliderWidget::SettingSliderWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_SettingSliderWidget)
{
    ui->setupUi(this);

    configDialog = new SliderConfigDialog(this);
    connect(configDialog, &SliderConfigDialog::sliderConfigUpdated,
            [this](float minimum, float maximum, float tick) {
                setSliderConfig(minimum, maximum, tick);
            });

    contextMenu = new QMenu(this);
    contextMenu->addAction(QStringLiteral("Configure Slider..."), [this] { configDialog->exec(); });
    contextMenu->addAction(QStringLiteral("Reset to Default Value"), [this] {
        setValue(defaultValue);
        sendValue();
    });
    contextMenu->addAction(QStringLiteral("Split/Join Right and Left Sliders"),
                           [this] { emit toggleJoinedSplit(); });
    contextMenu->addAction(QStringLiteral("Help on this variable..."), [this] {
        QMessageBox::information(this, QStringLiteral("Variable Help"), helpText, QMessageBox::Ok,
                                 QMessageBox::NoButton);
    });

    ui->slider->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->slider, &QWidget::customContextMenuRequested,
            [this](const QPoint& point) { contextMenu->exec(ui->slider->mapToGlobal(point)); });

    // Without tracking, a drag reports its position once, when the handle is released.
    ui->slider->setTracking(false);
    connect(ui->slider, &QSlider::valueChanged, [this](int position) {
        setValue(toValue(position));
        sendValue();
    });

    connect(ui->setButton, &QPushButton::clicked, [this] {
        setValue(typedNumber(ui->settingEdit->text()));
        sendValue();
    });
}

SettingSliderWidget::~SettingSliderWidget()
{
    // Hiding a window that is being destroyed takes the focus from the edit and so finishes
    // its editing; the handler needs the form, so it must not run once the form is gone.
    disconnect(ui->settingEdit, &QLineEdit::editingFinished, nullptr, nullptr);
    delete ui;
}

void SettingSliderWidget::init(const char* target, const char* variable, QString helpText,
                               float defaultValue, float minimum, float maximum)
{
    this->target = target;
    this->variable = variable;
    this->helpText = std::move(helpText);
    this->defaultValue = defaultValue;

    ui->settingEdit->setToolTip(this->helpText);
    {
        // The slider starts at the default, and setting it up reports nothing.
        const QSignalBlocker blocker(ui->slider);
        setSliderConfig(minimum, maximum);
        setValue(defaultValue);
    }

    // A typed value goes out only through the slider, when its position changes. An edit
    // the user has not typed into since it was last set applies nothing, as its text may
    // show fewer digits than the value holds.
    connect(ui->settingEdit, &QLineEdit::editingFinished, [this] {
        if (!ui->settingEdit->isModified())
            return;
        ui->settingEdit->setModified(false);
        const float typed = typedNumber(ui->settingEdit->text());
        if (typed != value)
            setValue(typed);
    });
}

void SettingSliderWidget::setSliderConfig(float minimum, float maximum, float tick)
{
    ui->slider->setMinimum(toPosition(minimum));
    ui->slider->setMaximum(toPosition(maximum));
    const int step = toPosition(tick);
    ui->slider->setSingleStep(step);
    ui->slider->setPageStep(toPosition((maximum - minimum) / 10));
    ui->slider->setTickInterval(step);
    ui->slider->setValue(toPosition(value));

    ui->slider->setToolTip(QString::fromStdString(
        toString("Variable: \"", variable, "\", Target: \"", target, "\", Range: \"", minimum,
                 " to ", maximum, "\". Right click to configure this slider.")));
    configDialog->setValues(minimum, maximum, tick);
}

void SettingSliderWidget::setSliderConfig(float minimum, float maximum)
{
    setSliderConfig(minimum, maximum, (maximum - minimum) / 100);
}

void SettingSliderWidget::setValue(float newValue)
{
    newValue = std::clamp(newValue, -VALUE_LIMIT, VALUE_LIMIT);
    value = newValue;
    if (newValue > toValue(ui->slider->maximum()))
        setSliderConfig(toValue(ui->slider->minimum()), newValue);
    if (toValue(ui->slider->minimum()) > newValue)
        setSliderConfig(newValue, toValue(ui->slider->maximum()));
    ui->settingEdit->setText(editText(newValue, ui->settingEdit->maxLength()));
    ui->slider->setValue(toPosition(newValue));
}

void SettingSliderWidget::sendValue()
{
    emit springVariableChanged(target, variable, value);
}

void SettingSliderWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
