#include "window/ExperimentWindow.h"

#include "control/Form1.h"
#include "window/DesktopFrame.h"
#include "window/EventClock.h"
#include "window/PaintStamps.h"
#include "window/ProgramIcon.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {
const QScreen &PrimaryScreen()
{
    return *QGuiApplication::primaryScreen();
}

Alignment StartingAlignment(const ControlDesign &label)
{
    return label.centred ? Alignment::Centre : Alignment::Left;
}
} // namespace

ExperimentWindow::ExperimentWindow(QWidget *parent)
    : QWidget(parent)
    , twips(TwipsGrid::Of(PrimaryScreen()))
    , paintStamps(PaintStamps::ForThisDisplay())
    , lblPresentWord(this, twips, repaints, StartingAlignment(FormDesign::lblPresentWord),
                     FormDesign::lblPresentWord.font.points)
    , Picture1(this, twips, repaints)
    , txtNumberBox(this, twips, repaints, FormDesign::txtNumberBox.font.points)
    , cmdNext(this, QString::fromLatin1(FormDesign::cmdNext.caption), twips, repaints,
              FormDesign::cmdNext.font.points)
    , lblInstructions(this, twips, repaints, StartingAlignment(FormDesign::lblInstructions),
                      FormDesign::lblInstructions.font.points)
    , cmdExit(this, QString::fromLatin1(FormDesign::cmdExit.caption), twips, repaints,
              FormDesign::cmdExit.font.points)
{
    UseClassicStyle();
    setWindowTitle(QString::fromLatin1(Caption));
    setWindowIcon(ProgramIcon());
    // On an X display without a window manager nothing is drawn around the window.
    if (DesktopFrame::Readable() && !DesktopFrame::WindowManagerRuns()) {
        const Geometry design {0, 0, outer.width - FormDesign::FrameWidth,
                               outer.height - FormDesign::FrameHeight};
        border = {0, 0, 0, 0};
        outer = design;
        frameIsKnown = true;
    }
    client = {outer.left + border.left, outer.top + border.top,
              outer.width - border.left - border.right, outer.height - border.top - border.bottom};
    setFixedSize(twips.Pixels(client).size());

    lblPresentWord.SetGeometry(FormDesign::lblPresentWord.place);
    Picture1.SetGeometry(FormDesign::Picture1.place);
    txtNumberBox.SetGeometry(FormDesign::txtNumberBox.place);
    cmdNext.SetGeometry(FormDesign::cmdNext.place);
    lblInstructions.SetGeometry(FormDesign::lblInstructions.place);
    cmdExit.SetGeometry(FormDesign::cmdExit.place);

    // The controls that take the focus, chained in the order of their tab indices; the first
    // holds the focus when the window opens.
    std::pair<const ControlDesign *, QWidget *> focusable[]
        = {{&FormDesign::Picture1, &Picture1.Widget()},
           {&FormDesign::txtNumberBox, &txtNumberBox.Widget()},
           {&FormDesign::cmdNext, &cmdNext.Widget()},
           {&FormDesign::cmdExit, &cmdExit.Widget()}};
    std::ranges::sort(focusable, {}, [](const auto &control) { return control.first->tabIndex; });
    for (std::size_t i = 1; i < std::size(focusable); ++i)
        setTabOrder(focusable[i - 1].second, focusable[i].second);
    focusable[0].second->setFocus(Qt::OtherFocusReason);
}

ExperimentWindow::~ExperimentWindow() = default;

TestingStation ExperimentWindow::Station(MessageBox &messageBox, Clock &clock, Files &files,
                                         ProcessStarter &processes, RandomSource &random)
{
    return TestingStation {*this,   lblPresentWord,  Picture1,  txtNumberBox,
                           cmdNext, lblInstructions, cmdExit,   messageBox,
                           clock,   files,           processes, random};
}

void ExperimentWindow::Attach(Form1 &f)
{
    form = &f;
    // A click of Next counts from the release (or the key) that made it, as the display server
    // saw it, however long the program took to get to it.
    cmdNext.onClick
        = [this, &f] { HandleStamped(cmdNext.ClickStamp(), [&f] { f.OnNextClick(); }); };
    cmdExit.onClick
        = [this, &f] { HandleStamped(cmdExit.ClickStamp(), [&f] { f.OnExitClick(); }); };
    txtNumberBox.Widget().onEnter = [this, &f] {
        HandleStamped(txtNumberBox.Widget().enterStamp, [&f] { f.OnNumberBoxKey(13); });
    };
    DrawingWidget &box = Picture1.Widget();
    box.onPress = [this, &f, &box](int button, int shift, float x, float y) {
        HandleStamped(box.eventStamp, [&] { f.OnPictureMouseDown(button, shift, x, y); });
    };
    box.onMove = [this, &f, &box](int button, int shift, float x, float y) {
        HandleStamped(box.eventStamp, [&] { f.OnPictureMouseMove(button, shift, x, y); });
    };
    box.onRelease = [this, &f, &box](int button, int shift, float x, float y) {
        HandleStamped(box.eventStamp, [&] { f.OnPictureMouseUp(button, shift, x, y); });
    };
}

void ExperimentWindow::HandleStamped(std::uint32_t stamp, const std::function<void()> &handler)
{
    if (inputClock)
        inputClock->EventStamped(stamp);
    handler();
    if (inputClock)
        inputClock->EventHandled();
}

Geometry ExperimentWindow::OuterGeometry() const
{
    return outer;
}

void ExperimentWindow::SetOuterGeometry(const Geometry &geometry)
{
    outer = geometry;
    client = {geometry.left + border.left, geometry.top + border.top,
              geometry.width - border.left - border.right,
              geometry.height - border.top - border.bottom};
    const QRect pixels = twips.Pixels(client);
    setFixedSize(pixels.size());
    setGeometry(pixels);
}

void ExperimentWindow::FrameMeasured(const Frame &measured)
{
    frameIsKnown = true;
    border = measured;
    outer = {client.left - border.left, client.top - border.top,
             client.width + border.left + border.right, client.height + border.top + border.bottom};
    if (form)
        form->OnFrameKnown();
}

void ExperimentWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (frameIsKnown || frameWatch || !DesktopFrame::Readable())
        return;
    // The window manager frames the window once it is asked to show it; until it has, there is
    // nothing to measure. Asked every 10 ms until it has, for a minute at most: a window manager
    // that shows nothing in that time keeps the window at the frame it counts with.
    frameWatch = new QTimer(this);
    frameWatch->setInterval(10);
    connect(frameWatch, &QTimer::timeout, this, &ExperimentWindow::MeasureFrame);
    frameWatch->start();
}

void ExperimentWindow::MeasureFrame()
{
    const std::optional<QMargins> frame = DesktopFrame::Measure(*this);
    if (!frame) {
        if (++frameAsks >= 6000)
            frameWatch->stop();
        return;
    }
    frameWatch->stop();
    FrameMeasured({twips.TwipsX(frame->left()), twips.TwipsY(frame->top()),
                   twips.TwipsX(frame->right()), twips.TwipsY(frame->bottom())});
}

float ExperimentWindow::ScreenWidth() const
{
    return twips.TwipsX(screen()->geometry().width());
}

float ExperimentWindow::ScreenHeight() const
{
    return twips.TwipsY(screen()->geometry().height());
}

void ExperimentWindow::MakeVisible()
{
    // Nothing new shown: the onset stays that of the last change.
    if (!repaints.RepaintChanged())
        return;
    // The request for the stamp goes right behind the paint, before the clock is read.
    if (paintStamps)
        paintStamps->Ask();
    if (inputClock)
        inputClock->Shown(paintStamps.get());
}

void ExperimentWindow::EndProgram(int status)
{
    endStatus = status;
    QCoreApplication::exit(status);
}

void ExperimentWindow::closeEvent(QCloseEvent *event)
{
    if (form) {
        form->OnWindowClose();
        // A close that waits behind a running step leaves the window up until the step is done
        // and the program ends.
        if (!form->HasEnded()) {
            event->ignore();
            return;
        }
    }
    event->accept();
}
