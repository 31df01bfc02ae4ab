#pragma once

#include <QString>
#include <QWidget>

class Ui_DebugFlagWidget;

// The mod's debug flags as a list of check boxes. The page sends nothing itself: it reports
// the user's toggles and Update clicks, and is refilled from the mod's replies by parse().
class DebugFlagWidget : public QWidget
{
    Q_OBJECT

public:
    explicit DebugFlagWidget(QWidget* parent = nullptr);
    ~DebugFlagWidget() override;

    // Replaces the list with the flags of a "listDebugFlags json" reply, without emitting
    // onDebugFlagChanged. Throws ParseError, leaving the list empty, when the reply is not
    // valid JSON.
    void parse(const QString& json);

signals:
    void onDebugFlagChanged(const QString& name, bool enabled);
    void onUpdateRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void addDebugFlag(const QString& name, bool enabled);

    Ui_DebugFlagWidget* ui;
};
