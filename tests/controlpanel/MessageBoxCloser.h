#pragma once

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <functional>

// Closes every modal message box soon after it opens and records its title and text.
// An optional hook runs while the box is still open.
class MessageBoxCloser
{
public:
    struct Box
    {
        QString title;
        QString text;
    };

    explicit MessageBoxCloser(std::function<void()> whileOpen = {})
        : whileOpen(std::move(whileOpen))
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            boxes.append({box->windowTitle(), box->text()});
            if (this->whileOpen)
                this->whileOpen();
            box->close();
        });
        timer.start();
    }

    QList<Box> boxes;

private:
    std::function<void()> whileOpen;
    QTimer timer;
};
