#include "CommandConsole.h"

#include "ui_CommandConsole.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>

namespace {

bool isBlank(QChar c)
{
    return c == ' ' || c == '\t';
}

// The sum of the squared lengths of the text's runs without a place to break between words
// (blanks at a run's end not counted), over the runs longer than CommandConsole::SHORT_RUN.
qint64 wrapCost(const QString& text)
{
    // Qt's scan for a place to break ends at a blank too: most text has one every few
    // characters and costs nothing.
    int sinceBlank = 0;
    for (const QChar c : text) {
        sinceBlank = isBlank(c) ? 0 : sinceBlank + 1;
        if (sinceBlank > CommandConsole::SHORT_RUN)
            break;
    }
    if (sinceBlank <= CommandConsole::SHORT_RUN)
        return 0;

    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    qint64 cost = 0;
    int previous = 0;
    for (int next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        int end = next;
        while (end > previous && isBlank(text.at(end - 1)))
            --end;
        const qint64 length = end - previous;
        if (length > CommandConsole::SHORT_RUN)
            cost += length * length;
        previous = next;
    }
    return cost;
}

} // namespace

CommandConsole::CommandConsole(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_CommandConsole)
{
    ui->setupUi(this);

    connect(ui->commandLineEdit, &QLineEdit::returnPressed, this, &CommandConsole::emitCurrentCommand);
    connect(ui->sendButton, &QPushButton::clicked, this, &CommandConsole::emitCurrentCommand);
    connect(ui->commandLineEdit, &CommandLine::seekHistory, ui->commandLineEdit,
            [this](int step) { stepHistory(step); }, Qt::DirectConnection);
}

CommandConsole::~CommandConsole()
{
    delete ui;
}

void CommandConsole::print(const QString& text)
{
    append(text, Qt::mightBeRichText(text) ? Qt::RichText : Qt::PlainText, false);
}

void CommandConsole::printInfo(const QString& message)
{
    print(QStringLiteral("<b>") + message + QStringLiteral("</b>"));
}

void CommandConsole::printCommand(const QString& command)
{
    append(QStringLiteral("<i>") + command.toHtmlEscaped() + QStringLiteral("</i>"), Qt::RichText, true);
}

void CommandConsole::printResponse(const QString& response)
{
    int shown = response.size();
    if (shown > MAX_SHOWN_RESPONSE) {
        shown = MAX_SHOWN_RESPONSE;
        if (response.at(shown - 1).isHighSurrogate())
            --shown;
    }

    // Plain text, as QTextEdit::append inserts text without markup: one paragraph per line,
    // spacing kept, and <, > and & shown as they came.
    append(response.left(shown), Qt::PlainText, true);

    if (shown < response.size()) {
        printInfo(tr("The response is %L1 characters long; the console shows its first %L2 characters.")
                      .arg(response.size())
                      .arg(shown));
    }
}

void CommandConsole::append(const QString& text, Qt::TextFormat format, bool withinWrapBudget)
{
    QScrollBar* scrollBar = ui->outputBrowser->verticalScrollBar();
    const bool atBottom = scrollBar->value() >= scrollBar->maximum();

    // Unlike QTextEdit::append, the new paragraph does not take the last one's formats,
    // which may be that of a line left unwrapped.
    QTextCursor cursor(ui->outputBrowser->document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    if (!cursor.document()->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    const int start = cursor.position();
    if (format == Qt::RichText)
        cursor.insertHtml(text);
    else
        cursor.insertText(text, QTextCharFormat());
    if (withinWrapBudget) {
        qint64 budget = WRAP_BUDGET;
        for (QTextBlock block = cursor.document()->findBlock(start); block.isValid(); block = block.next()) {
            if (block.length() <= SHORT_RUN)
                continue;
            const qint64 cost = wrapCost(block.text());
            if (cost <= budget) {
                budget -= cost;
            } else {
                QTextBlockFormat unwrapped;
                unwrapped.setNonBreakableLines(true);
                QTextCursor(block).mergeBlockFormat(unwrapped);
            }
        }
    }
    cursor.endEditBlock();

    if (atBottom)
        scrollBar->setValue(scrollBar->maximum());
}

void CommandConsole::emitCurrentCommand()
{
    const QString command = ui->commandLineEdit->text();
    // The main window handles the command (and any refusal box) before this returns.
    emit commandSend(command);
    history.push_back(command);
    historyIndex = static_cast<std::uint32_t>(history.size());
    ui->commandLineEdit->clear();
}

void CommandConsole::stepHistory(int step)
{
    if (history.empty())
        return;
    const auto size = static_cast<std::int64_t>(history.size());
    const std::int64_t position = ((static_cast<std::int64_t>(historyIndex) + step) % size + size) % size;
    historyIndex = static_cast<std::uint32_t>(position);
    ui->commandLineEdit->setText(history[historyIndex]);
}

void CommandConsole::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
