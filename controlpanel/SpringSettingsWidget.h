#pragma once

#include <QWidget>

class QJsonObject;
class Ui_SpringSettingsWidget;

// Help texts of the spring variables.
extern const char* MASS_TOOLTIP;
extern const char* DAMPING_TOOLTIP;
extern const char* SPRING_K_TOOLTIP;
extern const char* POWER_TOOLTIP;
extern const char* GRAVITY_TOOLTIP;
extern const char* ANG_DAMPING_TOOLTIP;
extern const char* ANG_SPRING_K_TOOLTIP;
extern const char* MIN_TOOLTIP;
extern const char* MAX_TOOLTIP;

// The page of one body region: one row per spring variable.
class SpringSettingsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SpringSettingsWidget(QWidget* parent = nullptr);
    ~SpringSettingsWidget() override;

    // Binds every row to the region's targets; the names must outlive the page.
    void init(const char* region, const char* left, const char* right);

    // Shows the region's values from the mod's two side objects without sending them back.
    // Throws std::runtime_error, and changes nothing, when either side object is empty.
    void update(const QJsonObject& left, const QJsonObject& right);
    using QWidget::update;

signals:
    void springVariableChanged(const char* target, const char* variable, float value);

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_SpringSettingsWidget* ui;
};
