#pragma once

#include <QString>
#include <QWidget>

class QMenu;
class SliderConfigDialog;
class Ui_SettingSliderWidget;

// Edits one spring variable of one target: a slider in thousandths of the value's unit,
// an edit field and a Set button. Every value applied is reported with springVariableChanged.
class SettingSliderWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SettingSliderWidget(QWidget* parent = nullptr);
    ~SettingSliderWidget() override;

    // The two names are stored as pointers and must outlive the widget.
    void init(const char* target, const char* variable, QString helpText, float defaultValue,
              float minimum, float maximum);
    void setSliderConfig(float minimum, float maximum, float tick);
    void setSliderConfig(float minimum, float maximum);
    void setValue(float value);
    void sendValue();

signals:
    void springVariableChanged(const char* target, const char* variable, float value);
    void toggleJoinedSplit();

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_SettingSliderWidget* ui;
    QMenu* contextMenu;
    SliderConfigDialog* configDialog;
    const char* target = nullptr;
    const char* variable = nullptr;
    QString helpText;
    float defaultValue = 0.0f;
    float value = 0.0f;
};
