#pragma once

#include <string>

#include <QString>
#include <QWizardPage>

class QLineEdit;
class Ui_InstallWizardInstallPage;

// The install wizard's path page: the release ZIP, the game's installation and
// documents directories and the simulate option. Every change of a path is checked
// through the install library; the getters give the last accepted values.
class InstallWizardInstallPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit InstallWizardInstallPage(QWidget* parent = nullptr);
    ~InstallWizardInstallPage() override;

    void initializePage() override;

    QString getKOVAFile() const;
    QString getInstallDir() const;
    QString getDocsDir() const;
    unsigned int getOptions() const;

    void onKOVAFileChanged();
    void onInstallDirChanged();
    void onDocsDirChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    void takeChosenPath(const QString& path, QLineEdit* edit,
                        void (InstallWizardInstallPage::*handler)());
    void onDirChanged(QLineEdit* edit, QString& member, bool (&check)(const std::string&),
                      const QString& title, const QString& text);

    Ui_InstallWizardInstallPage* ui;
    QString kovaFile;
    QString installDir;
    QString docsDir;
};
