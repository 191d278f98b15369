#pragma once

#include "control/FormWindow.h"
#include "control/TestingStation.h"
#include "window/ControlSupport.h"
#include "window/TwipsGrid.h"
#include "window/WindowButton.h"
#include "window/WindowDrawingBox.h"
#include "window/WindowLabel.h"
#include "window/WindowNumberBox.h"

#include <QWidget>

#include <optional>

class Form1;

// The experiment's one window: the six controls at their design places, sizes and fonts, the
// window's placement on the screen in twips, the immediate repaint and the end of the program.
// It keeps no state of the experiment: every event of its controls goes to the Form1 attached.
//
// The experiment places and sizes the window by its outer frame, title bar included, as it was
// laid out: a client area of 15105 x 12930 twips in a frame 15225 x 13335. The window reports its
// outer size as the client area plus that fixed allowance for the frame, whatever frame the
// desktop draws, so the experiment's arithmetic gives the same result on every desktop.
class ExperimentWindow : public QWidget, public FormWindow
{
public:
    static const char *const Caption;
    // The frame allowance in twips: the two side borders together, the title bar with the top
    // border, and the bottom border.
    static constexpr float FrameWidthTwips = 120;
    static constexpr float TitleBarTwips = 345;
    static constexpr float FrameHeightTwips = 405;

    explicit ExperimentWindow(QWidget *parent = nullptr);

    // The station of this window's controls and the given services.
    TestingStation station(MessageBox &messageBox, Clock &clock, Files &files,
                           ProcessStarter &processes, RandomSource &random);
    // From now on the controls' events go to this form.
    void attach(Form1 &form);

    Geometry outerGeometry() const override;
    void setOuterGeometry(const Geometry &geometry) override;
    float screenWidth() const override;
    float screenHeight() const override;
    void makeVisible() override;
    void endProgram(int status) override;

    // The exit status the experiment ended the program with, once it has.
    std::optional<int> endedWith() const { return endStatus; }
    const TwipsGrid &grid() const { return twips; }

private:
    void closeEvent(QCloseEvent *event) override;

    TwipsGrid twips;
    RepaintList repaints;
    Geometry outer {0, 0, 15225, 13335};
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
