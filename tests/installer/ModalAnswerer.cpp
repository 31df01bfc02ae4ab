/*
 * Answers modal windows from a 10 ms timer. On each tick the active modal widget is recorded and
 * handed to the next queued answer, or rejected when the queue is empty. clickButton and choose
 * build answers for message boxes and file dialogs. The timer fires only while an event loop runs,
 * such as the loop of a modal window.
 */
#include "ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QtTest>

ModalAnswerer::ModalAnswerer()
{
    connect(&timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer.start(10);
}

ModalAnswerer& ModalAnswerer::then(Answer answer)
{
    answers.push(std::move(answer));
    return *this;
}

ModalAnswerer& ModalAnswerer::thenButton(QMessageBox::StandardButton button)
{
    return then(clickButton(button));
}

void ModalAnswerer::poll()
{
    QWidget* window = QApplication::activeModalWidget();
    // A tick with no visible modal window does nothing, so a window is never answered before it
    // shows.
    if (!window || !window->isVisible())
        return;
    const auto* box = qobject_cast<QMessageBox*>(window);
    windows.append({window->metaObject()->className(), window->windowTitle(),
                    box ? box->text() : QString(), !answers.empty()});
    if (answers.empty()) {
        if (auto* dialog = qobject_cast<QDialog*>(window))
            dialog->reject();
        else
            window->close();
        return;
    }
    const Answer answer = std::move(answers.front());
    answers.pop();
    answer(window);
}

ModalAnswerer::Answer clickButton(QMessageBox::StandardButton button)
{
    return [button](QWidget* window) {
        auto* box = qobject_cast<QMessageBox*>(window);
        // A window that is not a message box, or has no such button, is closed instead.
        if (!box || !box->button(button)) {
            window->close();
            return;
        }
        box->button(button)->click();
    };
}

ModalAnswerer::Answer choose(const QString& path, FileDialogSeen* seen)
{
    return [=](QWidget* window) {
        auto* dialog = qobject_cast<QFileDialog*>(window);
        QVERIFY(dialog);
        seen->caption = dialog->windowTitle();
        seen->filter = dialog->nameFilters().join(";;");
        if (dialog->fileMode() == QFileDialog::Directory)
            dialog->setDirectory(path);
        else // typed: selectFile() leaves the name alone while the edit has focus
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path);
        // Read after the path is set, so it reflects the choice.
        seen->selected = dialog->selectedFiles().value(0);
        static_cast<QDialog*>(dialog)->accept();
    };
}
