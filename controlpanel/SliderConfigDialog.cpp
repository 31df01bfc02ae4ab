/*
 * Parses numbers the user types and runs the dialog that sets a slider's range and tick. setValues
 * fills the three edits. When the dialog is accepted, each edit is read back through typedNumber
 * and the three numbers go out in one sliderConfigUpdated; a rejected dialog reports nothing.
 */
#include "SliderConfigDialog.h"
#include "ui_SliderConfigDialog.h"

#include <QEvent>

#include <cmath>

float typedNumber(const QString& text)
{
    bool ok = false;
    const float number = text.toFloat(&ok);
    // Both parse failure and infinity give 0, so "abc" or "inf" become 0.
    return ok && std::isfinite(number) ? number : 0.0f;
}

SliderConfigDialog::SliderConfigDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_SliderConfigDialog)
{
    ui->setupUi(this);

    connect(this, &QDialog::accepted, [this] {
        emit sliderConfigUpdated(typedNumber(ui->minValue->text()),
                                 typedNumber(ui->maxValue->text()),
                                 typedNumber(ui->tickIntervalValue->text()));
    });
}

SliderConfigDialog::~SliderConfigDialog()
{
    delete ui;
}

void SliderConfigDialog::setValues(float minimum, float maximum, float tick)
{
    // Six significant digits, so 9.80665 appears in full while 0.1234567 shows as 0.123457.
    ui->minValue->setText(QString::number(minimum, 'g', 6));
    ui->maxValue->setText(QString::number(maximum, 'g', 6));
    ui->tickIntervalValue->setText(QString::number(tick, 'g', 6));
}

void SliderConfigDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
