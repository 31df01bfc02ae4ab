/*
 * The path page keeps each path twice: as text in its line edit and as the last accepted value in
 * a member. A user edit or a file dialog choice runs a handler that checks the new text through
 * acceptPath with a library check. An accepted text becomes the member, and a refused one is put
 * back from the member. initializePage fills the two directories from the library's guesses, and
 * the getters return only the members.
 */
#include "InstallWizardInstallPage.h"

#include <QEvent>
#include <QFileDialog>

#include "KOVAInstall/KOVAInstall.h"
#include "PathChecks.h"
#include "Util.h"
#include "ui_InstallWizardInstallPage.h"

InstallWizardInstallPage::InstallWizardInstallPage(QWidget* parent)
    : QWizardPage(parent)
    , ui(new Ui_InstallWizardInstallPage)
{
    // The form must exist before the fields and connections below refer to its widgets.
    ui->setupUi(this);

    // Mandatory fields: Finish is enabled only while all three paths are non-empty.
    registerField("kovaFile*", ui->kovaFileEdit);
    registerField("installDir*", ui->installDirEdit);
    registerField("modsDir*", ui->docsDirEdit);

    // Only files matching *.zip are offered here, but typing into the edit accepts any text.
    connect(ui->kovaSelectButton, &QAbstractButton::clicked, [this] {
        takeChosenPath(QFileDialog::getOpenFileName(this, tr("Select KOVA ZIP to Install"), QString(),
                                                    tr("KOVA ZIP Files (*.zip)")),
                       ui->kovaFileEdit, &InstallWizardInstallPage::onKOVAFileChanged);
    });
    // textEdited fires only on user edits and not on setText, so the handlers' own setText calls
    // do not run the check again; each keystroke does run it.
    connect(ui->kovaFileEdit, &QLineEdit::textEdited, [this] { onKOVAFileChanged(); });
    connect(ui->installDirSelectButton, &QAbstractButton::clicked, [this] {
        takeChosenPath(QFileDialog::getExistingDirectory(this, tr("Select Sims 4 Installation Directory"),
                                                         QString(), QFileDialog::ShowDirsOnly),
                       ui->installDirEdit, &InstallWizardInstallPage::onInstallDirChanged);
    });
    // Same pairing as for the ZIP file: the button goes through takeChosenPath, and typing runs
    // the handler directly.
    connect(ui->installDirEdit, &QLineEdit::textEdited, [this] { onInstallDirChanged(); });
    connect(ui->modsDirSelectButton, &QAbstractButton::clicked, [this] {
        takeChosenPath(QFileDialog::getExistingDirectory(this, tr("Select Sims 4 Documents Directory"),
                                                         "*", QFileDialog::ShowDirsOnly),
                       ui->docsDirEdit, &InstallWizardInstallPage::onDocsDirChanged);
    });
    connect(ui->docsDirEdit, &QLineEdit::textEdited, [this] { onDocsDirChanged(); });
}

InstallWizardInstallPage::~InstallWizardInstallPage()
{
    delete ui;
}

void InstallWizardInstallPage::initializePage()
{
    // setText here emits no textEdited, so a guessed path is stored directly without passing
    // through onDirChanged.
    if (const auto guess = guessPath(guessTS4InstallDir, this, tr("Unable To Guess Install Directory"))) {
        installDir = *guess;
        ui->installDirEdit->setText(installDir);
    }
    if (const auto guess = guessPath(guessTS4DocsDir, this, tr("Unable To Guess Documents Directory"))) {
        docsDir = *guess;
        ui->docsDirEdit->setText(docsDir);
    }
}

QString InstallWizardInstallPage::getKOVAFile() const
{
    return kovaFile;
}

QString InstallWizardInstallPage::getInstallDir() const
{
    return installDir;
}

QString InstallWizardInstallPage::getDocsDir() const
{
    return docsDir;
}

unsigned int InstallWizardInstallPage::getOptions() const
{
    // OPTION_SIMULATE is the only option bit this page sets; an unchecked box gives 0.
    return ui->simulateGroupBox->isChecked() ? OPTION_SIMULATE : 0;
}

void InstallWizardInstallPage::onKOVAFileChanged()
{
    // Read once, so the check and the stored value use the same text.
    const QString text = ui->kovaFileEdit->text();
    const QString title = tr("Are You Sure This is a Valid KOVA Release ZIP file?");
    const QString question =
        tr("Either the name of this file doesn't match ZALD's naming convention, or some of the "
           "required files are missing.\n\n"
           "Note that experimental releases cannot be installed using the KOVA Installer. Those "
           "releases are meant only for experienced users that know how to manually install KOVA. "
           "When in doubt, always use an official release or official preview release.\n\n"
           "If you're seeing this message, you probably didn't get the right ZIP file. Would you "
           "like to continue anyway?");
    // On refusal the edit goes back to the last accepted file, which is empty until one has been
    // accepted.
    if (acceptPath(isValidKOVAZip, text, this, title, question))
        kovaFile = text;
    else
        ui->kovaFileEdit->setText(kovaFile);
}

void InstallWizardInstallPage::onInstallDirChanged()
{
    onDirChanged(ui->installDirEdit, installDir, isValidTS4InstallDir,
                 tr("Invalid Sims 4 Installation Directory"),
                 tr("The specified directory does not appear to be a valid Sims 4 installation "
                    "directory.\n\n"
                    "This is your computer, though, so I'll let you proceed if you really want to.\n\n"
                    "Click \"Yes\" if you know what you're doing, otherwise, please click \"No\"."));
}

void InstallWizardInstallPage::onDocsDirChanged()
{
    onDirChanged(ui->docsDirEdit, docsDir, isValidTS4DocsDir,
                 tr("Invalid Sims 4 Documents Directory"),
                 tr("The specified directory does not appear to be a valid Sims 4 documents "
                    "directory.\n\n"
                    "Are you sure you want to continue?"));
}

// A path chosen in a file dialog goes into its edit and is checked once; a cancelled
// dialog (an empty path) changes nothing.
void InstallWizardInstallPage::takeChosenPath(const QString& path, QLineEdit* edit,
                                              void (InstallWizardInstallPage::*handler)())
{
    if (path.isEmpty())
        return;
    // The handler is called directly because setText does not emit textEdited.
    edit->setText(fixPathString(path));
    (this->*handler)();
}

void InstallWizardInstallPage::onDirChanged(QLineEdit* edit, QString& member,
                                            bool (&check)(const std::string&), const QString& title,
                                            const QString& text)
{
    const QString path = edit->text();
    // Setting the same text again moves the cursor to the end and clears the undo history.
    edit->setText(path);
    // Same accept-or-restore rule as for the ZIP file, with member naming the value to update.
    if (acceptPath(check, path, this, title, text))
        member = path;
    else
        edit->setText(member);
}

void InstallWizardInstallPage::changeEvent(QEvent* event)
{
    QWizardPage::changeEvent(event);
    // Rebuilds the form's translated texts when the application language changes.
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
