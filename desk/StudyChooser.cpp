/*
 * Offers two ways to a running study and closes itself once one of them has started it.
 * ChooseStudy starts an existing folder directly, while NewStudy leaves both making and starting
 * to a modal NewStudyDialog. After a cancel or a failed start the window stays open for another
 * try.
 */
#include "StudyChooser.h"

#include "NewStudyDialog.h"
#include "StudyStart.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

StudyChooser::StudyChooser(const QString &companion, QWidget *parent)
    : QWidget(parent)
    , companion(companion)
{
    setWindowTitle(QStringLiteral("Veltran"));
    setMinimumWidth(380);
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(
        QStringLiteral("Every study has a folder of its own, which holds the program, the word "
                       "lists, the sounds and Results.txt."),
        this);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *open = new QPushButton(QStringLiteral("Start a study..."), this);
    auto *make = new QPushButton(QStringLiteral("Make a new study..."), this);
    layout->addWidget(open);
    layout->addWidget(make);
    connect(open, &QPushButton::clicked, this, &StudyChooser::ChooseStudy);
    connect(make, &QPushButton::clicked, this, &StudyChooser::NewStudy);
}

void StudyChooser::ChooseStudy()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("The folder of the study to start"), QDir::homePath());
    if (folder.isEmpty())
        return;
    const QString problem = StartStudy(folder);
    if (!problem.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), problem);
        return;
    }
    close();
}

void StudyChooser::NewStudy()
{
    NewStudyDialog dialog(companion, this);
    // The dialog is accepted only after its study has started; closing it, even with a folder
    // freshly made, counts as rejected and keeps this window.
    if (dialog.exec() == QDialog::Accepted)
        close();
}
