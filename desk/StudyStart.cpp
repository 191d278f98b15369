/*
 * Checks that a folder holds an executable veltran and launches it detached, turning the first
 * obstacle met into a message for the user.
 */
#include "StudyStart.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

QString StartStudy(const QString &folder)
{
    const QFileInfo program(QDir(folder).filePath(QStringLiteral("veltran")));
    if (!program.exists())
        return QStringLiteral("%1 holds no program veltran, so it is no study folder. Make one "
                              "with \"Make a new study\".")
            .arg(QDir::toNativeSeparators(folder));
    if (!program.isFile() || !program.isExecutable())
        return QStringLiteral("The program %1 cannot be started: it is not an executable file.")
            .arg(QDir::toNativeSeparators(program.filePath()));
    // The folder becomes the working directory, and the absolute path keeps the program findable
    // when the folder was given relative to another one.
    if (!QProcess::startDetached(program.absoluteFilePath(), {}, program.absolutePath()))
        return QStringLiteral("The program %1 could not be started.")
            .arg(QDir::toNativeSeparators(program.filePath()));
    return {};
}
