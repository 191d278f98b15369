// The experiment program: the window and the station's real services, wired together. The
// program folder is the folder that holds this program; every file of a run lies there.

#include "Version.h"

#include "control/Form1.h"
#include "platform/PosixFiles.h"
#include "platform/PosixProcessStarter.h"
#include "platform/ProgramFileLock.h"
#include "platform/StopSignals.h"
#include "platform/SystemClock.h"
#include "platform/SystemRandomSource.h"
#include "window/DisplaySession.h"
#include "window/EventClock.h"
#include "window/ExperimentRun.h"
#include "window/ExperimentWindow.h"
#include "window/ProgramIcon.h"
#include "window/WindowMessageBox.h"

#include <QApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
std::string ProgramFolder()
{
    std::string folder = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    return folder;
}
} // namespace

int main(int argc, char *argv[])
{
    // The version is told without a display and without touching the program folder, so that
    // veltran-companion upgrade can ask a folder's program which it is.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("veltran %s\n", VeltranVersion);
        return 0;
    }
    // Held while the program runs, so that veltran-companion upgrade leaves this folder alone.
    const ProgramFileLock running("/proc/self/exe", ProgramFileLock::Kind::Shared);
    // On a Wayland desktop the window goes to XWayland, where it can be placed.
    ChooseDisplayForThisSession();
    QApplication application(argc, argv);
    // The message boxes too.
    QApplication::setWindowIcon(ProgramIcon());

    ExperimentWindow window;
    WindowMessageBox messageBox(&window, QString::fromLatin1(ExperimentWindow::Caption));
    SystemClock systemClock;
    // Responses are timed by their input events' own times.
    EventClock clock(systemClock);
    PosixFiles files;
    PosixProcessStarter processes;
    SystemRandomSource random;

    Form1 form(window.Station(messageBox, clock, files, processes, random));
    form.ProgramFolder = ProgramFolder();
    window.TimeInputWith(clock);

    // SIGTERM, SIGINT and SIGHUP end the run as Exit does, between two events.
    StopSignals stopSignals;
    QSocketNotifier stopNotifier(stopSignals.Descriptor(), QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [&stopSignals, &form] {
        if (const int signal = stopSignals.Take())
            form.OnStopSignal(signal);
    });
    // A player that has ended is told on the window's thread, between two events.
    QSocketNotifier endingsNotifier(processes.EndingsDescriptor(), QSocketNotifier::Read);
    QObject::connect(&endingsNotifier, &QSocketNotifier::activated,
                     [&processes] { processes.DeliverEndings(); });
    return RunExperiment(window, form);
}
