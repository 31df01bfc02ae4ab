#pragma once

// Helpers for driving the control panel's widgets under the offscreen platform.

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QObject>
#include <QSlider>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <vector>

// Polls the event loop for the window that find() returns and hands it to act() once. Popups
// and modal dialogs run their own event loops, so the watcher is set up before the call that
// opens them. After the timeout it closes any popup or modal window, so that no test hangs.
class WhenShown
{
public:
    WhenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> act,
              int timeoutMs = 5000)
        : deadline(timeoutMs)
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this, find, act] {
            if (QWidget* window = find()) {
                timer.stop();
                handledFlag = true;
                act(window);
            } else if (deadline.hasExpired()) {
                timer.stop();
                if (QWidget* popup = QApplication::activePopupWidget())
                    popup->close();
                if (QWidget* modal = QApplication::activeModalWidget())
                    modal->close();
            }
        });
        timer.start();
    }

    bool handled() const { return handledFlag; }
    void cancel() { timer.stop(); }

private:
    QTimer timer;
    QDeadlineTimer deadline;
    bool handledFlag = false;
};

inline QMenu* activeMenu()
{
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Clicks the entry of the next popup menu; records the menu's entries.
class ChooseMenuEntry : public WhenShown
{
public:
    explicit ChooseMenuEntry(const QString& entry)
        : WhenShown(activeMenu, [this, entry](QWidget* window) {
            auto* menu = static_cast<QMenu*>(window);
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                entries << action->text();
                if (action->text() == entry)
                    chosen = action;
            }
            if (!chosen) {
                menu->close();
                return;
            }
            const QPoint point = menu->actionGeometry(chosen).center();
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, point);
        })
    {
    }

    QStringList entries;
};

// Right-clicks a point of a widget through its window, as the platform delivers it, so that
// the window system's context-menu event follows.
inline void rightClick(QWidget* widget, QPoint point = {})
{
    if (point.isNull())
        point = widget->rect().center();
    QWindow* window = widget->window()->windowHandle();
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier,
                      widget->mapTo(widget->window(), point));
}

// Right-clicks a widget and chooses an entry of the context menu that opens; tells whether
// the menu opened, and gives its entries.
inline bool chooseFromContextMenu(QWidget* widget, const QString& entry,
                                  QStringList* entries = nullptr)
{
    ChooseMenuEntry menu(entry);
    rightClick(widget);
    if (entries)
        *entries = menu.entries;
    return menu.handled();
}

// Replaces the text of an edit as a user does: click, select all, type.
inline void typeInto(QLineEdit* edit, const QString& text)
{
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}

inline QStyleOptionSlider sliderOption(const QSlider* slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.subControls = QStyle::SC_None;
    option.activeSubControls = QStyle::SC_None;
    option.orientation = slider->orientation();
    option.maximum = slider->maximum();
    option.minimum = slider->minimum();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    option.upsideDown = slider->invertedAppearance();
    option.direction = Qt::LeftToRight;
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.state |= QStyle::State_Horizontal;
    return option;
}

// Presses the handle of a horizontal slider and moves the mouse to the point that stands for
// position, as a drag does; returns that point for the release.
inline QPoint pressAndDrag(QSlider* slider, int position)
{
    const QStyleOptionSlider option = sliderOption(slider);
    QStyle* style = slider->style();
    const QRect handle =
        style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QRect groove =
        style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    const int span = groove.right() - handle.width() + 1 - groove.x();
    const QPoint press = handle.center();
    const int x = groove.x() + (press.x() - handle.x())
                  + QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(),
                                                    position, span);
    const QPoint target(x, press.y());

    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, press);
    QMouseEvent move(QEvent::MouseMove, target, slider->mapToGlobal(target), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
    return target;
}

// Records every springVariableChanged of a sender.
class EmissionRecorder
{
public:
    struct Emission
    {
        const char* target;
        const char* variable;
        float value;
    };

    template <typename Sender>
    explicit EmissionRecorder(Sender* sender)
    {
        QObject::connect(sender, &Sender::springVariableChanged, &context,
                         [this](const char* target, const char* variable, float value) {
                             emissions.push_back({target, variable, value});
                         });
    }

    // The sent values, each written exactly.
    QString values() const
    {
        std::vector<float> sent;
        for (const Emission& emission : emissions)
            sent.push_back(emission.value);
        return exactly(sent);
    }

    // Each emission as "target variable value".
    QStringList described() const
    {
        QStringList texts;
        for (const Emission& emission : emissions)
            texts << QStringLiteral("%1 %2 %3")
                         .arg(QLatin1String(emission.target), QLatin1String(emission.variable),
                              QString::number(double(emission.value), 'g', 9));
        return texts;
    }

    static QString exactly(const std::vector<float>& values)
    {
        QStringList texts;
        for (float value : values)
            texts << QString::number(double(value), 'g', 9);
        return texts.join(QStringLiteral(", "));
    }

    std::vector<Emission> emissions;

private:
    QObject context;
};
