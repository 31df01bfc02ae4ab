/*
 * Declares the log dialog. Both exec methods share the private execOperation template, which takes
 * any callable that receives a Logger.
 */
#pragma once

#include <QDialog>

class Logger;
class Ui_InstallLogDialog;

// Runs one install or uninstall through the install library and shows its log.
class InstallLogDialog : public QDialog
{
    Q_OBJECT

public:
    explicit InstallLogDialog(QWidget* parent);
    ~InstallLogDialog() override;

    int execInstall(const QString& kovaZipFile, const QString& installDir, const QString& docsDir,
                    unsigned int options);
    int execUninstall(const QString& installDir, const QString& docsDir, unsigned int options);

protected:
    void changeEvent(QEvent* event) override;

private:
    template <typename Operation>
    int execOperation(const char* failure, Operation operation);

    // Created in the constructor and deleted in the destructor.
    Ui_InstallLogDialog* ui;
};
