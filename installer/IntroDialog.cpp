/*
 * The intro dialog hands over to one of the two wizards it owns and closes itself. Accepting a
 * wizard runs the install or uninstall through an InstallLogDialog, and any end of a run releases
 * runLock.
 */
#include "IntroDialog.h"

#include <QEvent>
#include <QMessageBox>

#include "InstallLogDialog.h"
#include "ui_IntroDialog.h"

IntroDialog::IntroDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_IntroDialog)
    , installWizard(nullptr)
    , uninstallWizard(nullptr)
{
    ui->setupUi(this);

    connect(ui->installButton, &QAbstractButton::clicked, [this] { showWizard(installWizard); });
    connect(&installWizard, &QDialog::accepted, [this] { runInstall(); });
    connect(ui->uninstallButton, &QAbstractButton::clicked, [this] { showWizard(uninstallWizard); });
    connect(&uninstallWizard, &QDialog::accepted, [this] { runUninstall(); });
    // A cancelled wizard ends the program like any last window.
    connect(&installWizard, &QDialog::rejected, [this] { endRun(); });
    connect(&uninstallWizard, &QDialog::rejected, [this] { endRun(); });
}

IntroDialog::~IntroDialog()
{
    delete ui;
}

void IntroDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

void IntroDialog::showWizard(QWizard& wizard)
{
    // A finished wizard hides itself before its run starts.
    runLock.emplace();
    wizard.show();
    close();
}

void IntroDialog::runInstall()
{
    // The disclaimer is parented to the wizard, and only Yes starts the install.
    const auto answer = QMessageBox::information(
        &installWizard, tr("Disclamer"),
        tr("Please remember that KOVA is extremely experimental. Install at your own risk.\n\n"
           "Also, KOVA does work with ReShade, but you need to install ReShade first for the KOVA "
           "installer to detect it and make the changes that will allow KOVA and ReShade to play "
           "well with each other.\n\n"
           "Do you wish to continue with the installation?"),
        QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes) {
        // Lives on the stack: execInstall returns after the user closes it, and it is destroyed
        // before endRun.
        InstallLogDialog logDialog(&installWizard);
        logDialog.execInstall(installWizard.getKOVAZipFile(), installWizard.getInstallDir(),
                              installWizard.getDocsDir(), installWizard.getOptions());
    }
    // Runs on either answer, so declining the disclaimer also lets the application end.
    endRun();
}

void IntroDialog::runUninstall()
{
    InstallLogDialog logDialog(&uninstallWizard);
    logDialog.execUninstall(uninstallWizard.getInstallDir(), uninstallWizard.getModsDir(),
                            uninstallWizard.getOptions());
    endRun();
}

// Lets the application end once no window is left.
void IntroDialog::endRun()
{
    // Destroying the locker lets the application quit once nothing else keeps it running; with no
    // locker held, reset does nothing.
    runLock.reset();
}
