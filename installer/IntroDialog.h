#pragma once

#include <optional>

#include <QDialog>
#include <QEventLoopLocker>

#include "InstallWizard.h"
#include "UninstallWizard.h"

class Ui_IntroDialog;

// The installer's first window: the user chooses to install or to uninstall KOVA.
// Finishing a wizard runs the install (after the disclaimer) or the uninstall in
// an InstallLogDialog.
class IntroDialog : public QDialog
{
    Q_OBJECT

public:
    explicit IntroDialog(QWidget* parent);
    ~IntroDialog() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void showWizard(QWizard& wizard);
    void runInstall();
    void runUninstall();
    void endRun();

    Ui_IntroDialog* ui;
    InstallWizard installWizard;
    UninstallWizard uninstallWizard;
    // Between finishing a wizard and closing the log dialog no window may be
    // visible; this keeps the application running until the run has ended.
    std::optional<QEventLoopLocker> runLock;
};
