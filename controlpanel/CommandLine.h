#pragma once

#include <QLineEdit>

// The console's command line: Up and Down ask to walk the history of sent lines.
class CommandLine : public QLineEdit
{
    Q_OBJECT

public:
    explicit CommandLine(QWidget* parent = nullptr);
    ~CommandLine() override;

signals:
    // -1 for Up, +1 for Down.
    void seekHistory(int);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
