#pragma once

#include <QDialog>
#include <QProcess>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The small form that makes a study folder from two word lists: it runs veltran-companion new
// with what was filled in and shows what the command says, then offers to start the study. The
// lists are read and checked by the command, never here.
class NewStudyDialog : public QDialog
{
public:
    // companion: the veltran-companion to run.
    explicit NewStudyDialog(const QString &companion, QWidget *parent = nullptr);

    // The command line of veltran-companion new for these fields (voice empty: espeak-ng's own).
    static QStringList NewFolderArguments(const QString &folder, const QString &items,
                                          const QString &fillers, const QString &voice);

    QLineEdit *const folder;
    QLineEdit *const items;
    QLineEdit *const fillers;
    QLineEdit *const voice;
    QPushButton *const make;
    QPushButton *const start;
    QPlainTextEdit *const said;

private:
    void UpdateMake();
    void MakeFolder();
    void Made(int status, QProcess::ExitStatus how);
    void StartMadeStudy();

    QString companion;
    QProcess command;
};
