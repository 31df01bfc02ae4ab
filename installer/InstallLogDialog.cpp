/*
 * Runs an install or uninstall synchronously on the calling thread, sending its log lines through
 * a Logger bound to the dialog's log text widget. Afterwards the dialog stays open modally until
 * the user closes it.
 */
#include "InstallLogDialog.h"

#include <exception>

#include <QEvent>

#include "KOVAInstall/KOVAInstall.h"
#include "Logger.h"
#include "ui_InstallLogDialog.h"

InstallLogDialog::InstallLogDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_InstallLogDialog)
{
    ui->setupUi(this);
}

InstallLogDialog::~InstallLogDialog()
{
    delete ui;
}

int InstallLogDialog::execInstall(const QString& kovaZipFile, const QString& installDir,
                                  const QString& docsDir, unsigned int options)
{
    // When install throws, this prefix goes before the exception text in the log.
    return execOperation("KOVA installation failed: ", [&](Logger& logger) {
        install(kovaZipFile.toStdString(), installDir.toStdString(), docsDir.toStdString(), options,
                logger);
    });
}

int InstallLogDialog::execUninstall(const QString& installDir, const QString& docsDir,
                                    unsigned int options)
{
    return execOperation("KOVA uninstallation failed: ", [&](Logger& logger) {
        uninstall(installDir.toStdString(), docsDir.toStdString(), options, logger);
    });
}

// Shows the dialog, runs the operation to its end and then the dialog's modal loop.
template <typename Operation>
int InstallLogDialog::execOperation(const char* failure, Operation operation)
{
    show();
    Logger logger(ui->logText);
    try {
        // An exception is logged as an error line instead of propagating, so the dialog still
        // opens for the user to read what happened.
        operation(logger);
    } catch (const std::exception& exception) {
        logger.error(failure, exception.what());
    } catch (...) {
        logger.error(failure, "unknown exception caught");
    }
    // Returns the dialog's result once the user closes it.
    return exec();
}

void InstallLogDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
