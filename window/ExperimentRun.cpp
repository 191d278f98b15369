#include "window/ExperimentRun.h"

#include "control/Form1.h"
#include "window/ExperimentWindow.h"

#include <QApplication>

int RunExperiment(ExperimentWindow &window, Form1 &form)
{
    // The program ends when the experiment ends it, with the status it gives, and not merely
    // because its last window went away.
    QApplication::setQuitOnLastWindowClosed(false);
    window.Attach(form);
    form.OnLoad();
    if (form.HasEnded())
        return form.ExitStatus();
    window.show();
    const int status = QApplication::exec();
    return form.HasEnded() ? form.ExitStatus() : status;
}
