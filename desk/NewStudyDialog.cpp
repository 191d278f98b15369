/*
 * Collects a folder, two word lists and an optional voice, runs the companion program with them
 * and shows its output as it arrives. MakeFolder starts the one QProcess the dialog owns; its
 * signals then feed the output box and end in Made, or in the error handler if the program cannot
 * start. UpdateMake derives the Make button from the fields and the process state, so it has to
 * run after either changes. Exit status 0 unlocks Start, and a successful start closes the dialog
 * as accepted.
 */
#include "NewStudyDialog.h"

#include "StudyStart.h"

#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// A line to fill in with a button beside it that chooses what goes in.
QWidget *WithChooser(QLineEdit *line, QWidget *parent, const std::function<QString()> &choose)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(line, 1);
    auto *button = new QPushButton(QStringLiteral("Choose..."), row);
    // The lambda keeps its own copy of choose, since the caller's function object is gone by the
    // time of a click.
    QObject::connect(button, &QPushButton::clicked, line, [line, choose] {
        const QString chosen = choose();
        // A cancelled file dialog returns an empty string, which must not wipe a path already
        // filled in.
        if (!chosen.isEmpty())
            line->setText(chosen);
    });
    layout->addWidget(button);
    return row;
}
} // namespace

NewStudyDialog::NewStudyDialog(const QString &companion, QWidget *parent)
    : QDialog(parent)
    , folder(new QLineEdit(this))
    , items(new QLineEdit(this))
    , fillers(new QLineEdit(this))
    , voice(new QLineEdit(this))
    , make(new QPushButton(QStringLiteral("Make the study folder"), this))
    , start(new QPushButton(QStringLiteral("Start the study"), this))
    , said(new QPlainTextEdit(this))
    , companion(companion)
{
    setWindowTitle(QStringLiteral("Veltran: a new study"));
    // Gives back a second lambda holding its own copy of the title, so the file dialog opens at
    // the click and not while the form is built.
    const auto list = [this](const QString &what) {
        return [this, what] {
            return QFileDialog::getOpenFileName(
                this, what, QDir::homePath(), QStringLiteral("Word lists (*.txt);;All files (*)"));
        };
    };
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Study folder:"), WithChooser(folder, this, [this] {
                     return QFileDialog::getExistingDirectory(
                         this, QStringLiteral("The folder of the new study"), QDir::homePath());
                 }));
    form->addRow(QStringLiteral("Test items:"),
                 WithChooser(items, this, list(QStringLiteral("The list of test items"))));
    form->addRow(QStringLiteral("Fillers:"),
                 WithChooser(fillers, this, list(QStringLiteral("The list of fillers"))));
    voice->setPlaceholderText(QStringLiteral("espeak-ng's default voice"));
    form->addRow(QStringLiteral("Voice of the sounds:"), voice);

    said->setReadOnly(true);
    said->setMinimumSize(560, 200);
    start->setEnabled(false);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(make);
    buttons->addWidget(start);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(said, 1);
    layout->addLayout(buttons);

    for (QLineEdit *line : {folder, items, fillers})
        connect(line, &QLineEdit::textChanged, this, &NewStudyDialog::UpdateMake);
    connect(make, &QPushButton::clicked, this, &NewStudyDialog::MakeFolder);
    connect(start, &QPushButton::clicked, this, &NewStudyDialog::StartMadeStudy);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Error output joins standard output, so the one readyRead handler shows both in the order
    // they arrive.
    command.setProcessChannelMode(QProcess::MergedChannels);
    connect(&command, &QProcess::readyRead, this, [this] {
        // Text goes in at the cursor, which a click in the box may have moved. Inserting rather
        // than appending keeps a line whole when it arrives in two pieces.
        said->moveCursor(QTextCursor::End);
        said->insertPlainText(QString::fromLocal8Bit(command.readAll()));
    });
    connect(&command, &QProcess::finished, this, &NewStudyDialog::Made);
    connect(&command, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A program that never started emits no finished signal, so Made will not run and the Make
        // button has to be refreshed here. A crash does emit finished and is reported there.
        if (error == QProcess::FailedToStart) {
            said->appendPlainText(QStringLiteral("%1 could not be started.").arg(this->companion));
            UpdateMake();
        }
    });
    UpdateMake();
}

QStringList NewStudyDialog::NewFolderArguments(const QString &folder, const QString &items,
                                               const QString &fillers, const QString &voice)
{
    QStringList arguments {QStringLiteral("new"),       folder, QStringLiteral("--items"), items,
                           QStringLiteral("--fillers"), fillers};
    // A voice of blanks only adds no option, while " de " adds --voice and de. Each value is a
    // list element of its own, so paths with spaces need no quoting.
    if (!voice.trimmed().isEmpty())
        arguments << QStringLiteral("--voice") << voice.trimmed();
    arguments << QStringLiteral("--quiet");
    return arguments;
}

void NewStudyDialog::UpdateMake()
{
    // A QProcess runs one program at a time, so Make stays off until the current run ends.
    make->setEnabled(command.state() == QProcess::NotRunning && !folder->text().isEmpty()
                     && !items->text().isEmpty() && !fillers->text().isEmpty());
}

void NewStudyDialog::MakeFolder()
{
    said->clear();
    // The result of an earlier run says nothing about the folder now being made.
    start->setEnabled(false);
    said->appendPlainText(QStringLiteral("Making %1 ...\n").arg(folder->text()));
    command.start(
        companion,
        NewFolderArguments(folder->text(), items->text(), fillers->text(), voice->text()));
    UpdateMake();
}

void NewStudyDialog::Made(int status, QProcess::ExitStatus how)
{
    said->moveCursor(QTextCursor::End);
    // Output still unread is shown before the verdict, which points the reader to what stands
    // above it.
    said->insertPlainText(QString::fromLocal8Bit(command.readAll()));
    // The exit status means something only after a normal exit, so a crash counts as not ready
    // whatever its number.
    const bool ready = how == QProcess::NormalExit && status == 0;
    said->appendPlainText(ready ? QStringLiteral("\nThe study folder is ready.")
                                : QStringLiteral("\nThe study folder is not ready (see above)."));
    start->setEnabled(ready);
    UpdateMake();
}

void NewStudyDialog::StartMadeStudy()
{
    const QString problem = StartStudy(folder->text());
    if (!problem.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), problem);
        return;
    }
    accept();
}
