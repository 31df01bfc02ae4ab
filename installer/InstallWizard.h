#pragma once

#include <QString>
#include <QWizard>

class Ui_InstallWizard;

// The install wizard: a welcome page, the licence and the path page.
class InstallWizard : public QWizard
{
    Q_OBJECT

public:
    explicit InstallWizard(QWidget* parent);
    ~InstallWizard() override;

    QString getKOVAZipFile() const;
    QString getInstallDir() const;
    QString getDocsDir() const;
    unsigned int getOptions() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_InstallWizard* ui;
};
