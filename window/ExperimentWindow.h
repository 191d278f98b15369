#pragma once

#include "control/FormDesign.h"
#include "control/FormWindow.h"
#include "control/TestingStation.h"
#include "window/ControlSupport.h"
#include "window/TwipsGrid.h"
#include "window/WindowButton.h"
#include "window/WindowDrawingBox.h"
#include "window/WindowLabel.h"
#include "window/WindowNumberBox.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class EventClock;
class PaintStamps;
class Form1;

// The experiment's one window: the six controls at their design places, sizes and fonts
// (FormDesign), the window's placement on the screen in twips, the immediate repaint and the end
// of the program. It keeps no state of the experiment: every event of its controls goes to the
// Form1 attached.
//
// The experiment places and sizes the window by its outer frame, title bar included, as it was
// laid out. The window reports its outer size as the client area plus the frame around it. Until
// the window is shown that is the layout's allowance for a frame (none on an X display without a
// window manager); once the desktop's window manager has framed the shown window, the window
// measures the frame it really drew and has the experiment place it again by its true outer size.
class ExperimentWindow : public QWidget, public FormWindow
{
public:
    static constexpr const char *Caption = FormDesign::Caption;

    // A frame in twips.
    struct Frame
    {
        float left, top, right, bottom;
    };

    explicit ExperimentWindow(QWidget *parent = nullptr);
    ~ExperimentWindow() override;

    // The station of this window's controls and the given services.
    TestingStation Station(MessageBox &messageBox, Clock &clock, Files &files,
                           ProcessStarter &processes, RandomSource &random);
    // From now on the controls' events go to this form.
    void Attach(Form1 &form);
    // From now on the experiment reads each input event's moment from this clock as the display
    // server stamped the event, and a stimulus's onset as the moment its paint reached the server
    // (the clock the station was given).
    void TimeInputWith(EventClock &clock) { inputClock = &clock; }

    Geometry OuterGeometry() const override;
    void SetOuterGeometry(const Geometry &geometry) override;
    float ScreenWidth() const override;
    float ScreenHeight() const override;
    void MakeVisible() override;
    void EndProgram(int status) override;

    // The exit status the experiment ended the program with, once it has.
    std::optional<int> EndedWith() const { return endStatus; }
    const TwipsGrid &Grid() const { return twips; }
    // The frame the outer geometry counts with now.
    const Frame &CurrentFrame() const { return border; }
    // The window from now on counts with this frame around the client area it has; the experiment
    // then places it again.
    void FrameMeasured(const Frame &measured);
    // True once the frame is known for good: measured, or known to be none.
    bool FrameKnown() const { return frameIsKnown; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void closeEvent(QCloseEvent *event) override;
    void MeasureFrame();

    // Runs one handler of an input event stamped at this time.
    void HandleStamped(std::uint32_t stamp, const std::function<void()> &handler);

    TwipsGrid twips;
    RepaintList repaints;
    EventClock *inputClock = nullptr;
    // On X: when the server took each paint.
    std::unique_ptr<PaintStamps> paintStamps;
    Geometry outer = FormDesign::Outer;
    Frame border {FormDesign::FrameWidth / 2, FormDesign::TitleBarHeight,
                  FormDesign::FrameWidth / 2, FormDesign::FrameHeight - FormDesign::TitleBarHeight};
    // The client area in twips: the outer geometry less the frame.
    Geometry client {};
    bool frameIsKnown = false;
    QTimer *frameWatch = nullptr;
    int frameAsks = 0;
    std::optional<int> endStatus;
    Form1 *form = nullptr;

public:
    WindowLabel lblPresentWord;
    WindowDrawingBox Picture1;
    WindowNumberBox txtNumberBox;
    WindowButton cmdNext;
    WindowLabel lblInstructions;
    WindowButton cmdExit;
};
