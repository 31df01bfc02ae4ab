/*
 * The wizard's getters forward to the path page reached through the generated UI, so they report
 * that page's last accepted values. A language change retranslates the UI.
 */
#include "InstallWizard.h"

#include <QEvent>

#include "InstallWizardInstallPage.h"
#include "ui_InstallWizard.h"

InstallWizard::InstallWizard(QWidget* parent)
    : QWizard(parent)
    , ui(new Ui_InstallWizard)
{
    ui->setupUi(this);
}

InstallWizard::~InstallWizard()
{
    delete ui;
}

QString InstallWizard::getKOVAZipFile() const
{
    return ui->installPage->getKOVAFile();
}

QString InstallWizard::getInstallDir() const
{
    return ui->installPage->getInstallDir();
}

QString InstallWizard::getDocsDir() const
{
    return ui->installPage->getDocsDir();
}

unsigned int InstallWizard::getOptions() const
{
    return ui->installPage->getOptions();
}

void InstallWizard::changeEvent(QEvent* event)
{
    QWizard::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
