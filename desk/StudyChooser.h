#pragma once

#include <QWidget>

// The way in from the desktop: start the study of a folder, or make a new study folder. It runs
// the programs of the package and decides nothing about the experiment.
class StudyChooser : public QWidget
{
public:
    // companion: the veltran-companion that makes new folders.
    explicit StudyChooser(const QString &companion, QWidget *parent = nullptr);

private:
    void ChooseStudy();
    void NewStudy();

    QString companion;
};
