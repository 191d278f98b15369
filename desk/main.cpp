// veltran-studies: the desktop's way in to the experiment. Starts the study of a folder, or makes
// a new study folder with veltran-companion new, which lies beside it.

#include "StudyChooser.h"

#include "window/ProgramIcon.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setWindowIcon(ProgramIcon());
    StudyChooser chooser(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("veltran-companion")));
    chooser.show();
    return QApplication::exec();
}
