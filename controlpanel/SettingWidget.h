#pragma once

#include <QString>
#include <QWidget>

class Ui_SettingWidget;

// One spring variable of one body region: a joined slider for both sides, or a left and a
// right slider. Forwards every value its sliders report.
class SettingWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SettingWidget(QWidget* parent = nullptr);
    ~SettingWidget() override;

    // The targets and the variable are stored as pointers and must outlive the widget.
    void init(const char* regionTarget, const char* leftTarget, const char* rightTarget,
              const char* variable, QString helpText, float defaultValue, float minimum,
              float maximum);
    void setValues(float left, float right);
    void showJoinedSetting();
    void showSplitSettings();

signals:
    void springVariableChanged(const char* target, const char* variable, float value);

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_SettingWidget* ui;
};
