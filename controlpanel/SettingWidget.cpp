/*
 * Holds three sliders for one spring variable: a joined slider bound to the region target, and
 * left and right sliders bound to the side targets. init gives all three the same default and
 * range, links each slider's toggle to a change of view, and forwards every value they report.
 * setValues chooses the view from the two side values and sets only the sliders of that view, so
 * the hidden ones keep whatever they last held.
 */
#include "SettingWidget.h"
#include "ui_SettingWidget.h"

#include <QEvent>

SettingWidget::SettingWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_SettingWidget)
{
    ui->setupUi(this);
    // Starts on the joined view; the split container is shown only once the toggle or setValues
    // asks for it.
    ui->splitSettingWidgetContainer->hide();
}

SettingWidget::~SettingWidget()
{
    delete ui;
}

void SettingWidget::init(const char* regionTarget, const char* leftTarget, const char* rightTarget,
                         const char* variable, QString helpText, float defaultValue, float minimum,
                         float maximum)
{
    ui->joinedSettingWidget->init(regionTarget, variable, helpText, defaultValue, minimum, maximum);
    ui->leftSettingWidget->init(leftTarget, variable, helpText, defaultValue, minimum, maximum);
    ui->rightSettingWidget->init(rightTarget, variable, helpText, defaultValue, minimum, maximum);

    // The joined slider's toggle leads to the split view, and either side slider's toggle leads
    // back, so each menu entry switches away from the view it sits in.
    connect(ui->joinedSettingWidget, &SettingSliderWidget::toggleJoinedSplit, this,
            &SettingWidget::showSplitSettings);
    connect(ui->leftSettingWidget, &SettingSliderWidget::toggleJoinedSplit, this,
            &SettingWidget::showJoinedSetting);
    connect(ui->rightSettingWidget, &SettingSliderWidget::toggleJoinedSplit, this,
            &SettingWidget::showJoinedSetting);

    for (SettingSliderWidget* slider :
         {ui->joinedSettingWidget, ui->leftSettingWidget, ui->rightSettingWidget}) {
        // Each report keeps the target of the slider that sent it, so a change on the joined
        // slider goes to the region target, not to both sides.
        connect(slider, &SettingSliderWidget::springVariableChanged,
                [this](const char* target, const char* variable, float value) {
                    emit springVariableChanged(target, variable, value);
                });
    }
}

void SettingWidget::setValues(float left, float right)
{
    // Exact float comparison: sides of 4 and 4 give the joined view set to 4, while 4 and 4.5 give
    // the split view with each side set on its own.
    if (left == right) {
        showJoinedSetting();
        ui->joinedSettingWidget->setValue(left);
    } else {
        showSplitSettings();
        ui->leftSettingWidget->setValue(left);
        ui->rightSettingWidget->setValue(right);
    }
}

void SettingWidget::showJoinedSetting()
{
    ui->splitSettingWidgetContainer->hide();
    ui->joinedSettingWidget->show();
}

void SettingWidget::showSplitSettings()
{
    ui->joinedSettingWidget->hide();
    ui->splitSettingWidgetContainer->show();
}

void SettingWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
