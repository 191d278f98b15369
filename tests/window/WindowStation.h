#pragma once

#include "FakeClock.h"
#include "FakeFiles.h"
#include "FakeMessageBox.h"
#include "FakeProcessStarter.h"
#include "FakeRandomSource.h"

#include "control/Form1.h"
#include "window/ExperimentWindow.h"

#include <QCoreApplication>
#include <QImage>
#include <QThread>

#include <functional>
#include <string>

// The real window on a screen of a size the test chooses, in twips, or on the real screen.
class TestWindow : public ExperimentWindow
{
public:
    float ScreenWidth() const override
    {
        return onTheRealScreen ? ExperimentWindow::ScreenWidth() : screenW;
    }
    float ScreenHeight() const override
    {
        return onTheRealScreen ? ExperimentWindow::ScreenHeight() : screenH;
    }

    // 1920 x 1200 pixels at 96 dots per inch: tall enough for the design size.
    float screenW = 28800;
    float screenH = 18000;
    bool onTheRealScreen = false;
};

// The real window and its controls with fakes for every other service, and the Form1 that runs on
// them. The program folder "/lab" holds two test items and a filler.
struct WindowStation
{
    WindowStation()
    {
        files.disk["/lab/testitems.txt"] = "toip\ttoing\tlvog\t2.50\r\nplin\tpnin\tonset pn\t1\r\n";
        files.disk["/lab/fillers.txt"] = "vegr\tlem\t4\r\n";
        form.ProgramFolder = "/lab";
        window.Attach(form);
    }

    // Start-up on a screen of this height (and width) in twips, then the window is shown.
    void Open(float screenHeight = 18000, float screenWidth = 28800)
    {
        window.screenH = screenHeight;
        window.screenW = screenWidth;
        form.OnLoad();
        window.show();
        // Lets the window be mapped and exposed, as it would be before the subject's first action.
        QCoreApplication::processEvents();
    }

    // 15 twips to a pixel: the resolution the pixel values of the tests are worked out for.
    bool at96Dpi() const
    {
        return window.Grid().TwipsPerPixelX() == 15.0 && window.Grid().TwipsPerPixelY() == 15.0;
    }

    TestWindow window;
    FakeMessageBox messageBox;
    FakeClock clock;
    FakeFiles files;
    FakeProcessStarter processes;
    FakeRandomSource random;
    Form1 form {window.Station(messageBox, clock, files, processes, random)};
};

// Whether a pixel is drawn in black rather than left white: the drawing box paints in black.
inline bool IsDark(const QImage &image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 128;
}

inline const std::string WelcomeText = "Thank you for participating in this experiment.\r\n\r\n"
                                       "Please click the Next button to begin.";

// Runs the action once the program's event loop is running (not merely while something handles
// pending events before it), then stops that loop should the action not have ended it. The flag
// tells whether the test had to stop it. Nothing is left pending once the context is gone.
inline void WhenTheLoopRuns(QObject &context, bool &stoppedByTheTest, std::function<void()> action)
{
    QMetaObject::invokeMethod(
        &context,
        [&context, &stoppedByTheTest, action] {
            if (QThread::currentThread()->loopLevel() == 0) {
                WhenTheLoopRuns(context, stoppedByTheTest, action);
                return;
            }
            action();
            QMetaObject::invokeMethod(
                &context,
                [&stoppedByTheTest] {
                    stoppedByTheTest = true;
                    QCoreApplication::exit(-99);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}
