#pragma once

#include <functional>
#include <queue>

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

// Answers the modal windows that the code under test opens (message boxes, file
// dialogs, the log dialog), one queued answer per window in order, and records what
// each window showed. A window without a queued answer is recorded and rejected.
class ModalAnswerer : public QObject
{
public:
    using Answer = std::function<void(QWidget*)>;

    struct Seen
    {
        QString className;
        QString title;
        QString text;   // a message box's text, empty for other windows
        bool expected;
    };

    ModalAnswerer();

    ModalAnswerer& then(Answer answer);
    ModalAnswerer& thenButton(QMessageBox::StandardButton button);

    const QList<Seen>& seen() const { return windows; }
    bool allAnswered() const { return answers.empty(); }

private:
    void poll();

    QTimer timer;
    std::queue<Answer> answers;
    QList<Seen> windows;
};

// Clicks a standard button of a message box.
ModalAnswerer::Answer clickButton(QMessageBox::StandardButton button);

// What a file dialog showed when it was answered.
struct FileDialogSeen
{
    QString caption;
    QString filter;     // the name filters, joined by ";;"
    QString selected;   // the dialog's first selected file once the path was chosen
};

// Chooses path in a file dialog (as its folder in a directory dialog) and accepts it,
// recording what the dialog showed into seen.
ModalAnswerer::Answer choose(const QString& path, FileDialogSeen* seen);
