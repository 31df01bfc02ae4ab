#pragma once

#include <QDialog>

class QString;
class Ui_SliderConfigDialog;

// Reads a number typed by the user. Text that is not a finite number gives 0.
float typedNumber(const QString& text);

// Asks for a slider's minimum, maximum and tick interval; reports them when accepted.
class SliderConfigDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SliderConfigDialog(QWidget* parent = nullptr);
    ~SliderConfigDialog() override;

    void setValues(float minimum, float maximum, float tick);

signals:
    void sliderConfigUpdated(float minimum, float maximum, float tick);

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_SliderConfigDialog* ui;
};
