#pragma once

#include <string>

#include <QString>
#include <QWizard>

class QLineEdit;
class Ui_UninstallWizard;

// The uninstall wizard: one page with the game's installation and documents
// directories and the simulate option. Every change of a directory is checked
// through the install library; the getters give the last accepted values.
class UninstallWizard : public QWizard
{
    Q_OBJECT

public:
    explicit UninstallWizard(QWidget* parent);
    ~UninstallWizard() override;

    void initializePage(int id) override;

    const QString& getInstallDir() const;
    const QString& getModsDir() const;
    unsigned int getOptions() const;

    void onInstallDirChanged(const QString& text);
    void onModsDirChanged(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    void chooseDirectory(const QString& caption, void (UninstallWizard::*handler)(const QString&));
    void onDirChanged(const QString& text, QLineEdit* edit, QString& member,
                      bool (&check)(const std::string&), const QString& title, const QString& question);

    Ui_UninstallWizard* ui;
    QString installDir;
    QString modsDir;
};
