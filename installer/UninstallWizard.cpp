/*
 * Builds the uninstall wizard's page from the generated form and keeps installDir and modsDir in
 * step with the two line edits. Typing a directory and choosing one both go through onDirChanged.
 * It runs the install library's check and, if that fails, asks in a Yes/No box. Only an accepted
 * path becomes the member, and the edit is then reset to that member. On the first page, the
 * library's guesses fill both fields when they succeed.
 */
#include "UninstallWizard.h"

#include <QEvent>
#include <QFileDialog>

#include "KOVAInstall/KOVAInstall.h"
#include "PathChecks.h"
#include "ui_UninstallWizard.h"

UninstallWizard::UninstallWizard(QWidget* parent)
    : QWizard(parent)
    , ui(new Ui_UninstallWizard)
{
    ui->setupUi(this);

    // textEdited fires only for the user's own edits, not for setText, so the reset in
    // onDirChanged does not call back here; each keystroke is checked.
    connect(ui->installDirEdit, &QLineEdit::textEdited,
            [this](const QString& text) { onInstallDirChanged(text); });
    connect(ui->installDirSelectButton, &QAbstractButton::clicked, [this] {
        chooseDirectory(tr("Select Sims 4 Installation Directory"),
                        &UninstallWizard::onInstallDirChanged);
    });
    connect(ui->docsDirEdit, &QLineEdit::textEdited,
            [this](const QString& text) { onModsDirChanged(text); });
    connect(ui->docsDirSelectButton, &QAbstractButton::clicked, [this] {
        chooseDirectory(tr("Select Sims 4 Documents Directory"), &UninstallWizard::onModsDirChanged);
    });
}

UninstallWizard::~UninstallWizard()
{
    delete ui;
}

void UninstallWizard::initializePage(int id)
{
    // Only page 0 is filled from the guesses.
    if (id != 0)
        return;
    // A failed guess shows its warning and leaves the field and member as they were.
    if (const auto guess = guessPath(guessTS4InstallDir, this, tr("Unable To Guess Install Directory"))) {
        installDir = *guess;
        ui->installDirEdit->setText(installDir);
    }
    if (const auto guess = guessPath(guessTS4DocsDir, this, tr("Unable To Guess Documents Directory"))) {
        modsDir = *guess;
        ui->docsDirEdit->setText(modsDir);
    }
}

const QString& UninstallWizard::getInstallDir() const
{
    return installDir;
}

const QString& UninstallWizard::getModsDir() const
{
    return modsDir;
}

unsigned int UninstallWizard::getOptions() const
{
    return ui->simulateGroupBox->isChecked() ? OPTION_SIMULATE : 0;
}

void UninstallWizard::onInstallDirChanged(const QString& text)
{
    onDirChanged(text, ui->installDirEdit, installDir, isValidTS4InstallDir,
                 tr("Not a Sims 4 installation directory?"),
                 tr("The selected directory does not appear to be a valid Sims 4 installation "
                    "directory. Continue?"));
}

void UninstallWizard::onModsDirChanged(const QString& text)
{
    onDirChanged(text, ui->docsDirEdit, modsDir, isValidTS4DocsDir, tr("Mods Directory?"),
                 tr("The selected directory does not appear to be a valid Sims 4 mods directory. "
                    "Continue?"));
}

// The chosen directory keeps the separators that the dialog gives.
void UninstallWizard::chooseDirectory(const QString& caption,
                                      void (UninstallWizard::*handler)(const QString&))
{
    const QString dir =
        QFileDialog::getExistingDirectory(this, caption, QString(), QFileDialog::ShowDirsOnly);
    // A cancelled dialog gives an empty string and leaves the directory unchanged.
    if (!dir.isEmpty())
        (this->*handler)(dir);
}

void UninstallWizard::onDirChanged(const QString& text, QLineEdit* edit, QString& member,
                                   bool (&check)(const std::string&), const QString& title,
                                   const QString& question)
{
    // Rejected text puts the edit back: with member "C:\Games" and a typed "C:\Game" answered No,
    // the member stays and the edit shows "C:\Games" again.
    if (acceptPath(check, text, this, title, question))
        member = text;
    // Also for typed text: the cursor moves to the end and the undo history is cleared.
    edit->setText(member);
}

void UninstallWizard::changeEvent(QEvent* event)
{
    QWizard::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
