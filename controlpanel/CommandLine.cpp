/*
 * Reports Up and Down presses, except auto-repeats, as history steps of -1 and +1.
 */
#include "CommandLine.h"

#include <QKeyEvent>

CommandLine::CommandLine(QWidget* parent)
    : QLineEdit(parent)
{
}

CommandLine::~CommandLine() = default;

void CommandLine::keyPressEvent(QKeyEvent* event)
{
    // A held key moves one step only.
    if (!event->isAutoRepeat()) {
        if (event->key() == Qt::Key_Up)
            emit seekHistory(-1);
        else if (event->key() == Qt::Key_Down)
            emit seekHistory(+1);
    }
    // Every key, Up and Down included, still goes on to QLineEdit.
    QLineEdit::keyPressEvent(event);
}
