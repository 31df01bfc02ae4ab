#pragma once

#include <QWidget>

#include <cstdint>
#include <vector>

class Ui_CommandConsole;

// The running log of the control panel and its command line.
class CommandConsole : public QWidget
{
    Q_OBJECT

public:
    // Longest response text shown whole. The view's layout stalls once the document grows
    // millions of pixels tall, so a longer response is shown up to here, with a notice.
    static constexpr int MAX_SHOWN_RESPONSE = 1'000'000;
    // Qt wraps a run without a place to break between words by scanning it to its end for
    // each line it fills, in time that grows with the square of the run's length: minutes for
    // a million characters in a narrow console. The lines of a response, or of a command's
    // echo, are wrapped as long as the squared lengths of their runs longer than SHORT_RUN
    // add up to at most WRAP_BUDGET; a line past that is left unwrapped.
    static constexpr int SHORT_RUN = 200;
    static constexpr qint64 WRAP_BUDGET = 16'000LL * 16'000;

    explicit CommandConsole(QWidget* parent = nullptr);
    ~CommandConsole() override;

    // Appends a paragraph; rich text when Qt::mightBeRichText says so.
    void print(const QString& text);
    // A notice of the control panel, in bold. The message is markup: text that comes
    // from outside the program must be escaped (QString::toHtmlEscaped) by the caller.
    void printInfo(const QString& message);
    // A command as it is sent, in italics, within the wrap budget.
    void printCommand(const QString& command);
    // A server response, shown exactly as received (never read as markup), up to
    // MAX_SHOWN_RESPONSE characters, within the wrap budget.
    void printResponse(const QString& response);

    // Emits the typed line, records it in the history and clears the line.
    void emitCurrentCommand();

signals:
    void commandSend(QString);

protected:
    void changeEvent(QEvent* event) override;

private:
    // Adds the text as a new paragraph with the default formats, keeping the view at its
    // bottom when it was there; within the wrap budget when asked.
    void append(const QString& text, Qt::TextFormat format, bool withinWrapBudget);
    void stepHistory(int step);

    Ui_CommandConsole* ui;
    std::vector<QString> history;
    std::uint32_t historyIndex = 0;
};
