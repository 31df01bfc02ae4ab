/*
 * Shows debug flags as a checkable list filled from a JSON object, and turns the user's check
 * changes and Update clicks into signals. parse() clears the list and adds one item per member,
 * checked when its integer value is nonzero. The list's signals stay blocked during the refill, so
 * the refill itself emits no onDebugFlagChanged. Checks the user changes afterwards pass through
 * itemChanged to that signal.
 */
#include "DebugFlagWidget.h"
#include "ui_DebugFlagWidget.h"

#include "ParseError.h"

#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QListWidgetItem>
#include <QSignalBlocker>

DebugFlagWidget::DebugFlagWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_DebugFlagWidget)
{
    ui->setupUi(this);

    connect(ui->debugFlagList, &QListWidget::itemChanged, [this](QListWidgetItem* item) {
        emit onDebugFlagChanged(item->text(), item->checkState() == Qt::Checked);
    });
    connect(ui->updateButton, &QPushButton::clicked, [this] { emit onUpdateRequested(); });
}

DebugFlagWidget::~DebugFlagWidget()
{
    delete ui;
}

void DebugFlagWidget::parse(const QString& json)
{
    // Restores the list's previous blocking state on every way out.
    const QSignalBlocker blocker(ui->debugFlagList);
    ui->debugFlagList->clear();

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (document.isNull())
        throw ParseError(error.errorString().toStdString());

    // A top-level array gives an empty object, hence an empty list.
    const QJsonObject flags = document.object();
    // A value that is not a number, such as true or a string, reads as 0 and leaves its flag
    // unchecked.
    for (auto flag = flags.begin(); flag != flags.end(); ++flag)
        addDebugFlag(flag.key(), flag.value().toInt(0) != 0);
}

void DebugFlagWidget::addDebugFlag(const QString& name, bool enabled)
{
    auto* item = new QListWidgetItem(name, ui->debugFlagList);
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
    item->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
}

void DebugFlagWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
