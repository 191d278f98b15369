// The whole window with its real widgets: what the subject sees after start-up, and what a click
// of Next, Enter in the number box, Exit and closing the window do.

#include "WindowStation.h"

#include "window/ExperimentRun.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <limits>
#include <memory>

namespace {
// Counts the events of one kind that reach a widget.
class EventCounter : public QObject
{
public:
    // Qt passes an event to an installed filter before the watched object handles it, so the count
    // includes events that the widget goes on to ignore. Qt drops the filter when the counter is
    // destroyed, so a counter may live on a test's stack.
    EventCounter(QObject *watched, QEvent::Type counted)
        : type(counted)
    {
        watched->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Returning false below passes the event on, so watching a widget does not change what it
        // does.
        if (event->type() == type)
            ++count;
        return false;
    }

private:
    QEvent::Type type;
};

// Turns an experiment text into what a label shows: the experiment keeps CR LF line ends, the
// labels hold a bare LF. The bytes are read as UTF-8, which suits plain ASCII texts such as
// WelcomeText.
QString Shown(const std::string &text)
{
    return QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
} // namespace

// Tests of the window as a subject uses it. Most call Open first, which runs the start-up and
// shows the window; those that go through RunExperiment must not, because starting up and showing
// the window is then part of what is tested. Functions ending in _data supply the rows for the
// test of the same name.
class WholeWindow : public QObject
{
    Q_OBJECT

private:
    // The station of the current test, rebuilt for each data row so that steps, phase and typed
    // text do not carry over.
    std::unique_ptr<WindowStation> s;

    // The real widget behind a control's name, measured in pixels. A name that matches no branch
    // yields Exit, so a row for a new control needs a branch here and in twips().
    QWidget *control(const QString &name) const
    {
        ExperimentWindow &w = s->window;
        if (name == "lblPresentWord")
            return &w.lblPresentWord.Widget();
        if (name == "Picture1")
            return &w.Picture1.Widget();
        if (name == "txtNumberBox")
            return &w.txtNumberBox.Widget();
        if (name == "cmdNext")
            return &w.cmdNext.Widget();
        if (name == "lblInstructions")
            return &w.lblInstructions.Widget();
        return &w.cmdExit.Widget();
    }

    // The same control as the experiment sees it, in twips. Comparing this with control()
    // separates a wrong design value from a wrong conversion to pixels.
    Geometry twips(const QString &name) const
    {
        const Form1 &f = s->form;
        if (name == "lblPresentWord")
            return f.lblPresentWord.GetGeometry();
        if (name == "Picture1")
            return f.Picture1.GetGeometry();
        if (name == "txtNumberBox")
            return f.txtNumberBox.GetGeometry();
        if (name == "cmdNext")
            return f.cmdNext.GetGeometry();
        if (name == "lblInstructions")
            return f.lblInstructions.GetGeometry();
        return f.cmdExit.GetGeometry();
    }

private slots:
    // Qt Test calls init and cleanup around each test function, and around each row of a function
    // that has data.
    void init() { s = std::make_unique<WindowStation>(); }
    void cleanup() { s.reset(); }

    void caption()
    {
        s->Open();
        QCOMPARE(s->window.windowTitle(),
                 QStringLiteral("Veltran experiment -- how do pretend words sound?"));
    }

    // The program's own icon, as drawn at each size at build time, not the toolkit's.
    void iconOfItsOwn_data()
    {
        QTest::addColumn<int>("size");
        for (const int size : {16, 32, 48, 256})
            QTest::newRow(qPrintable(QStringLiteral("%1 pixels").arg(size))) << size;
    }
    void iconOfItsOwn()
    {
        QFETCH(int, size);
        s->Open();
        const QIcon icon = s->window.windowIcon();
        // Asked for first because QIcon can derive a pixmap from one of another size; the size
        // must be in the icon itself.
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));
        const QImage drawn(QStringLiteral(VELTRAN_BINARY_DIR "/icon/veltran-%1.png").arg(size));
        // A file that failed to load gives a null image; stopping here tells that apart from a
        // picture that differs.
        QVERIFY(!drawn.isNull());
        // Premultiplied: the colour of a wholly transparent pixel does not count.
        const auto format = QImage::Format_ARGB32_Premultiplied;
        QCOMPARE(icon.pixmap(QSize(size, size)).toImage().convertToFormat(format),
                 drawn.convertToFormat(format));
    }

    void controlsAtTheirDesignPlaces_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRectF>("designTwips");
        QTest::addColumn<QRect>("pixels");
        QTest::addColumn<double>("points");
        QTest::addColumn<int>("alignment");

        // Marks controls that are neither label nor line edit, whose alignment is not compared. In
        // the same way 0.0 points means that the font size is not compared.
        const int none = -1;
        const int centredTop = int(Qt::AlignHCenter | Qt::AlignTop);
        // The pixels are the twips divided by 15: 3480 / 15 = 232, 240 / 15 = 16, 7455 / 15 = 497
        // and 855 / 15 = 57. The design values divide evenly, so no rounding enters these rows.
        QTest::newRow("lblPresentWord") << "lblPresentWord" << QRectF(3480, 240, 7455, 855)
                                        << QRect(232, 16, 497, 57) << 24.0 << centredTop;
        QTest::newRow("Picture1") << "Picture1" << QRectF(360, 1320, 14415, 2535)
                                  << QRect(24, 88, 961, 169) << 0.0 << none;
        QTest::newRow("txtNumberBox") << "txtNumberBox" << QRectF(5160, 4080, 2295, 855)
                                      << QRect(344, 272, 153, 57) << 24.0 << int(Qt::AlignCenter);
        QTest::newRow("cmdNext") << "cmdNext" << QRectF(7560, 4080, 2295, 855)
                                 << QRect(504, 272, 153, 57) << 13.5 << none;
        QTest::newRow("lblInstructions") << "lblInstructions" << QRectF(1920, 5640, 11175, 6735)
                                         << QRect(128, 376, 745, 449) << 13.5 << centredTop;
        // The system's own font, not scaled.
        QTest::newRow("cmdExit") << "cmdExit" << QRectF(16200, 12240, 1575, 495)
                                 << QRect(1080, 816, 105, 33) << 0.0 << none;
    }

    void controlsAtTheirDesignPlaces()
    {
        QFETCH(QString, name);
        QFETCH(QRectF, designTwips);
        QFETCH(QRect, pixels);
        QFETCH(double, points);
        QFETCH(int, alignment);
        s->Open();

        // The twips are checked before the resolution is asked for, so this part of the test also
        // runs on screens that are not at 96 dots per inch.
        const Geometry g = twips(name);
        QCOMPARE(QRectF(double(g.left), double(g.top), double(g.width), double(g.height)),
                 designTwips);
        QWidget *widget = control(name);
        QVERIFY(widget->isEnabled());
        // This holds for Exit too, although it lies outside the window's area: isVisible tells
        // whether a widget is shown, not whether it can be seen.
        QVERIFY(widget->isVisible());
        if (!s->at96Dpi())
            QSKIP("the pixel values are those of a screen at 96 dots per inch");
        QCOMPARE(widget->geometry(), pixels);
        if (points > 0)
            QCOMPARE(widget->font().pointSizeF(), points);
        // The cast gives null for a widget of another class, so one test body serves labels, the
        // line edit and the rest.
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            QCOMPARE(int(label->alignment()), alignment);
            QVERIFY(label->wordWrap());
        }
        if (auto *box = qobject_cast<QLineEdit *>(widget))
            QCOMPARE(int(box->alignment()), alignment);
    }

    void windowPlacedByItsOuterFrame()
    {
        s->Open(18000, 28800);
        // Centred at the design size: (28800 - 15225) / 2 and (18000 - 13335) / 2.
        const Geometry outer = s->window.OuterGeometry();
        QCOMPARE(outer.left, 6787.5f);
        QCOMPARE(outer.top, 2332.5f);
        QCOMPARE(outer.width, 15225.0f);
        QCOMPARE(outer.height, 13335.0f);
        // At 15 twips to a pixel the client area is 15105 / 15 = 1007 by 12930 / 15 = 862 pixels.
        // The outer frame is 15225 - 15105 = 120 twips wider and 13335 - 12930 = 405 twips higher.
        if (!s->at96Dpi())
            QSKIP("the pixel values are those of a screen at 96 dots per inch");
        // The client area, 15105 x 12930 twips, inside the frame allowance.
        QCOMPARE(s->window.geometry(), QRect(457, 179, 1007, 862));
        // Equal minimum and maximum sizes keep the window from being resized.
        QCOMPARE(s->window.minimumSize(), s->window.maximumSize());
        // Exit lies beyond the right edge, out of sight.
        QVERIFY(!s->window.rect().intersects(s->window.cmdExit.Widget().geometry()));
    }

    void tabOrderAndFocus()
    {
        s->Open();
        ExperimentWindow &w = s->window;
        QCOMPARE(w.focusWidget(), &w.cmdNext.Widget());

        QList<QWidget *> order;
        QWidget *at = &w.cmdNext.Widget();
        // Qt's focus chain is a ring, so the walk ends when it is back at Next. The condition
        // stands at the end because the walk also starts there. The chain holds widgets that Tab
        // skips, such as the labels, hence the test of the focus policy.
        do {
            if (at->focusPolicy() & Qt::TabFocus)
                order.append(at);
            at = at->nextInFocusChain();
        } while (at != &w.cmdNext.Widget());
        // The list starts with Next because the walk does; the ring itself has no first widget.
        const QList<QWidget *> expected {&w.cmdNext.Widget(), &w.Picture1.Widget(),
                                         &w.cmdExit.Widget(), &w.txtNumberBox.Widget()};
        QCOMPARE(order, expected);
        QCOMPARE(w.lblPresentWord.Widget().focusPolicy(), Qt::NoFocus);
        QCOMPARE(w.lblInstructions.Widget().focusPolicy(), Qt::NoFocus);
    }

    void welcomeTextCentred()
    {
        s->Open();
        QCOMPARE(s->form.Phase, std::string("calibrate"));
        QCOMPARE(s->form.StepNumber, 0);
        // The experiment reads its text back with CR LF, while the label below holds LF.
        QCOMPARE(s->form.lblInstructions.Text(), WelcomeText);
        const QLabel &label = s->window.lblInstructions.Widget();
        QCOMPARE(label.text(),
                 QStringLiteral("Thank you for participating in this experiment.\n\n"
                                "Please click the Next button to begin."));
        // The welcome text has 89 characters, counting its two CR LF pairs, and so falls under the
        // limit of 100 from which instructions are aligned left.
        QCOMPARE(label.alignment(), Qt::AlignHCenter | Qt::AlignTop);
    }

    void instructionsAlignedByLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("alignment");
        // The two rows stand on either side of the limit: 99 characters are still centred, 100 are
        // aligned left.
        QTest::newRow("99 characters") << 99 << int(Qt::AlignHCenter | Qt::AlignTop);
        QTest::newRow("100 characters") << 100 << int(Qt::AlignLeft | Qt::AlignTop);
    }

    void instructionsAlignedByLength()
    {
        QFETCH(int, length);
        QFETCH(int, alignment);
        s->Open();
        s->form.PostInstructions(std::string(static_cast<std::size_t>(length), 'a'));
        QCOMPARE(int(s->window.lblInstructions.Widget().alignment()), alignment);
    }

    void responseBoxesPrepared_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<bool>("boxEnabled");
        QTest::addColumn<bool>("pictureEnabled");
        QTest::newRow("line") << "line"
                              << "Picture1" << false << true;
        QTest::newRow("number") << "number"
                                << "txtNumberBox" << true << false;
    }

    // The experiment readies the real controls for a response: enabled states and the focus.
    void responseBoxesPrepared()
    {
        QFETCH(QString, mode);
        QFETCH(QString, focused);
        QFETCH(bool, boxEnabled);
        QFETCH(bool, pictureEnabled);
        s->Open();
        QLineEdit &box = s->window.txtNumberBox.Widget();
        // Something must be in the box beforehand, or the check for an empty box below would prove
        // nothing.
        QTest::keyClicks(&box, "35");

        s->form.PrepareTheResponseBoxes(mode.toStdString());

        // The focus goes to the control that takes the response, the drawing box for "line" and
        // the number box for "number", while the other one is disabled.
        QCOMPARE(s->window.focusWidget(), control(focused));
        QCOMPARE(box.isEnabled(), boxEnabled);
        QCOMPARE(s->window.Picture1.Widget().isEnabled(), pictureEnabled);
        QCOMPARE(box.text(), QString());
        // A number shown in the box while it is disabled for drawing is black, not greyed.
        if (!boxEnabled)
            QCOMPARE(box.palette().color(QPalette::Disabled, QPalette::Text), QColor(Qt::black));
    }

    void nextCountedAndDispatchedByPhase_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<int>("stepBefore");
        QTest::addColumn<QString>("shownAfter");
        QTest::addColumn<bool>("ends");

        // Two rows expect the instructions to stay as start-up left them, which is the welcome
        // text.
        const QString unchanged = Shown(WelcomeText);
        QTest::newRow("calibrate")
            << "calibrate" << 0 << "We're going to show you a series of lines" << false;
        QTest::newRow("first set of data")
            << "first set of data" << -15 << "Thank you.\n\nNow that you understand" << false;
        QTest::newRow("second set of data")
            << "second set of data" << -9 << "Now, in the second half" << false;
        QTest::newRow("terminate") << "terminate" << 40 << unchanged << true;
        // Phases are compared with case: "Calibrate" matches none of the four. The click still
        // counts, from 3 to 4, but the text stays and the program goes on.
        QTest::newRow("no phase of the four") << "Calibrate" << 3 << unchanged << false;
    }

    void nextCountedAndDispatchedByPhase()
    {
        QFETCH(QString, phase);
        QFETCH(int, stepBefore);
        QFETCH(QString, shownAfter);
        QFETCH(bool, ends);
        s->Open();
        Form1 &f = s->form;
        // Phase and step are set directly, so a row can start in the middle of the experiment
        // without clicking its way there.
        f.Phase = phase.toStdString();
        f.StepNumber = stepBefore;
        // The latency is the clock's time at the click less OnsetTime. The fake clock moves by 2.5
        // seconds here, a value that a float holds exactly, so it can be compared without
        // tolerance.
        f.OnsetTime = s->clock.now;
        s->clock.advance(2.5);

        QTest::mouseClick(&s->window.cmdNext.Widget(), Qt::LeftButton);

        QCOMPARE(f.StepNumber, stepBefore + 1);
        QCOMPARE(f.NextLatency, 2.5f);
        // Only the beginning of the text is compared, so a row need not repeat the whole of it.
        QVERIFY2(s->window.lblInstructions.Widget().text().startsWith(shownAfter),
                 qPrintable(s->window.lblInstructions.Widget().text()));
        QCOMPARE(f.HasEnded(), ends);
        // EndedWith has no value while the experiment runs; once it has ended, it holds the exit
        // status.
        QCOMPARE(s->window.EndedWith().has_value(), ends);
        if (ends) {
            QCOMPARE(*s->window.EndedWith(), 0);
            QVERIFY(s->files.open.empty());
        }
    }

    void enterInTheNumberBoxActsAsNext_data()
    {
        QTest::addColumn<int>("key");
        // Qt gives the main key and the keypad key different codes, so both have to be handled.
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter of the keypad") << int(Qt::Key_Enter);
    }

    void enterInTheNumberBoxActsAsNext()
    {
        QFETCH(int, key);
        s->Open();
        QLineEdit &box = s->window.txtNumberBox.Widget();
        QTest::keyClicks(&box, "12");
        QCOMPARE(box.text(), QStringLiteral("12"));
        s->form.OnsetTime = s->clock.now;
        s->clock.advance(1.75);
        // Qt offers a key press that a widget ignores to its parent. A count of 0 shows that the
        // box keeps Enter to itself, so the window does not get the same press as well. The
        // counter is installed after the typing, so it sees Enter alone.
        EventCounter keysAtTheWindow(&s->window, QEvent::KeyPress);

        QTest::keyClick(&box, Qt::Key(key));

        QCOMPARE(s->form.StepNumber, 1);
        QCOMPARE(s->form.NextLatency, 1.75f);
        QVERIFY(s->window.lblInstructions.Widget().text().startsWith("We're going to show you"));
        // Step 1 leaves the box alone: what is in it is what was typed, and no more.
        QCOMPARE(box.text(), QStringLiteral("12"));
        QCOMPARE(s->form.txtNumberBox.Text(), std::string("12"));
        QCOMPARE(keysAtTheWindow.count, 0);
    }

    void keysOnTheFocusedNextButton_data()
    {
        QTest::addColumn<int>("key");
        // Space clicks a focused push button in Qt by default; for Return that depends on the
        // button's settings and the platform, so both are tried.
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    void keysOnTheFocusedNextButton()
    {
        QFETCH(int, key);
        s->Open();
        QTest::keyClick(&s->window.cmdNext.Widget(), Qt::Key(key));
        // One press and release of the key makes one step, not two.
        QCOMPARE(s->form.StepNumber, 1);
    }

    void exitEndsTheProgram_data()
    {
        QTest::addColumn<bool>("byTitleBar");
        QTest::newRow("Exit button") << false;
        QTest::newRow("closing by the title bar") << true;
    }

    void exitEndsTheProgram()
    {
        QFETCH(bool, byTitleBar);
        s->Open();
        // One step is taken first, so the program ends in the middle of a run. The write count is
        // read after it, which lets the check below show that ending adds no write.
        QTest::mouseClick(&s->window.cmdNext.Widget(), Qt::LeftButton);
        const int writes = s->files.writes;

        if (byTitleBar)
            QVERIFY(s->window.close());
        else
            QTest::mouseClick(&s->window.cmdExit.Widget(), Qt::LeftButton);

        QVERIFY(s->form.HasEnded());
        QCOMPARE(s->window.EndedWith(), std::optional<int>(0));
        QVERIFY(s->files.open.empty());
        QCOMPARE(s->files.writes, writes);
        QVERIFY(s->messageBox.shown.empty());
        // Nothing more happens after the end.
        QTest::mouseClick(&s->window.cmdNext.Widget(), Qt::LeftButton);
        // The click on Next after the end is not counted: the step is still the 1 from before.
        QCOMPARE(s->form.StepNumber, 1);
    }

    // Closing by the title bar while a step is still running (its message box open) waits for the
    // step: the window stays until the step has written its record, then the program ends.
    void closeDuringAStepWaitsForIt()
    {
        s->Open();
        // Seven clicks bring the experiment to step 7; the next click is the one that reads the
        // number box.
        while (s->form.StepNumber < 7)
            QTest::mouseClick(&s->window.cmdNext.Widget(), Qt::LeftButton);
        // Both flags start as the opposite of what is expected, so the test also fails if the
        // message box is never shown and the callback does not run.
        bool closed = true;
        bool endedInTheStep = true;
        // The fake calls this from within the step, at the point where the real message box would
        // be open. The window has to refuse the close, and the experiment must not have ended yet.
        s->messageBox.onShow = [&](const std::string &) {
            closed = s->window.close();
            endedInTheStep = s->form.HasEnded();
        };
        // Text that is not a number makes the step show its message.
        s->window.txtNumberBox.SetText("abc");
        const int writes = s->files.writes;

        QTest::mouseClick(&s->window.cmdNext.Widget(), Qt::LeftButton);

        QVERIFY(!closed);
        QVERIFY(!endedInTheStep);
        QCOMPARE(s->messageBox.shown.size(), std::size_t(1));
        // The step goes on after the message and writes its one record. The postponed end follows
        // before the click returns, as the checks below show without waiting for events.
        QCOMPARE(s->files.writes, writes + 1);
        QVERIFY(s->form.HasEnded());
        QCOMPARE(s->window.EndedWith(), std::optional<int>(0));
        QVERIFY(s->files.open.empty());
    }

    // The status the experiment ends with is what the event loop, and so the program, returns.
    void endStatusLeavesTheEventLoop_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("messages");
        QTest::newRow("Exit button") << "exit" << 0 << 0;
        QTest::newRow("closing by the title bar") << "close" << 0 << 0;
        QTest::newRow("Next in the phase terminate") << "terminate" << 0 << 0;
        QTest::newRow("a failure told in a message") << "overflow" << 1 << 1;
    }

    void endStatusLeavesTheEventLoop()
    {
        QFETCH(QString, action);
        QFETCH(int, status);
        QFETCH(int, messages);
        QObject context;
        bool stoppedByTheTest = false;
        // Queued before RunExperiment, which does not return until the experiment is over. A
        // failed QVERIFY in the lambda leaves the lambda alone; the loop is then stopped by the
        // helper, and the test fails without hanging.
        WhenTheLoopRuns(context, stoppedByTheTest, [&] {
            QVERIFY(s->window.isVisible());
            if (action == "exit")
                QTest::mouseClick(&s->window.cmdExit.Widget(), Qt::LeftButton);
            else if (action == "close")
                s->window.close();
            else {
                // For "overflow" the phase is an ordinary one and the step is already the largest
                // 32-bit number. Next cannot count one further, so the experiment tells of the
                // failure in a message and ends with status 1.
                s->form.Phase = action == "terminate" ? "terminate" : "calibrate";
                if (action == "overflow")
                    s->form.StepNumber = std::numeric_limits<std::int32_t>::max();
                QTest::mouseClick(&s->window.cmdNext.Widget(), Qt::LeftButton);
            }
        });

        QCOMPARE(RunExperiment(s->window, s->form), status);
        // Tells an end by the experiment itself from one forced by the helper, which leaves the
        // loop with -99.
        QVERIFY(!stoppedByTheTest);
        QVERIFY(s->form.HasEnded());
        QCOMPARE(int(s->messageBox.shown.size()), messages);
    }

    void startUpFailureEndsWithoutShowingTheWindow()
    {
        // Makes the start of the outside program fail, and with it the start-up.
        s->processes.succeed = false;
        EventCounter shows(&s->window, QEvent::Show);
        QObject context;
        bool stoppedByTheTest = false;
        // No action is needed; the call is a guard that stops the event loop should RunExperiment
        // enter it despite the failure.
        WhenTheLoopRuns(context, stoppedByTheTest, [] {});

        QCOMPARE(RunExperiment(s->window, s->form), 1);
        QVERIFY(!stoppedByTheTest);

        // Counting Show events also catches a window that was shown briefly and hidden again,
        // which a look at its visibility afterwards would miss.
        QCOMPARE(shows.count, 0);
        QCOMPARE(s->window.EndedWith(), std::optional<int>(1));
        QCOMPARE(int(s->messageBox.shown.size()), 1);
        QVERIFY(QString::fromStdString(s->messageBox.shown[0]).contains("mplay32.exe"));
    }

    // A display primitive paints the changed controls before it returns, and takes no input that
    // is waiting meanwhile.
    void shownAtOnceWithNoInputHandled()
    {
        s->Open();
        QLineEdit &box = s->window.txtNumberBox.Widget();
        EventCounter paints(&s->window.lblInstructions.Widget(), QEvent::Paint);
        // The key waits in Qt's queue, which owns the event and deletes it after delivery. Had
        // PostInstructions processed events in general in order to paint, the 7 would already be
        // in the box.
        QCoreApplication::postEvent(
            &box, new QKeyEvent(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, QStringLiteral("7")));

        s->form.PostInstructions("Please enter a number for this line then click Next.");

        // Checked with no event processing in between, so the painting was done inside
        // PostInstructions.
        QVERIFY(paints.count > 0);
        QCOMPARE(box.text(), QString());
        // Delivers the waiting key now, which shows that it was held back and not lost.
        QCoreApplication::sendPostedEvents(&box);
        QCOMPARE(box.text(), QStringLiteral("7"));
    }

    // A bar drawn by the experiment in the box's twips: 100 line units at the design size run from
    // x 1267.5 to 3267.5 at y 1267.5 to 1272.5.
    void barDrawnInTheBoxTwips()
    {
        s->Open();
        if (!s->at96Dpi())
            QSKIP("the pixel values are those of a screen at 96 dots per inch");
        DrawingWidget &box = s->window.Picture1.Widget();
        // The grabbed image includes the box's frame, so positions inside the box are shifted by
        // its width.
        const int frame = DrawingWidget::FrameWidth;

        s->form.DrawALine(100);
        QImage image = box.grab().toImage();
        // 1267.5 / 15 = 84.5 and 3267.5 / 15 = 217.8, so the bar runs from about pixel 85 to 218,
        // on row 85. The light pixels are tested two away from its ends and its row, which leaves
        // one pixel for rounding.
        const int y = frame + 85;
        QVERIFY(IsDark(image, frame + 85, y));
        QVERIFY(IsDark(image, frame + 150, y));
        QVERIFY(IsDark(image, frame + 218, y));
        QVERIFY(!IsDark(image, frame + 83, y));
        QVERIFY(!IsDark(image, frame + 220, y));
        QVERIFY(!IsDark(image, frame + 150, y - 2));
        QVERIFY(!IsDark(image, frame + 150, y + 2));

        // A bar of no length is at most a dot, and the earlier bar is gone.
        s->form.DrawALine(0);
        // The earlier image is a snapshot and does not follow the widget, so the box is grabbed
        // again.
        image = box.grab().toImage();
        QVERIFY(!IsDark(image, frame + 150, y));
        QVERIFY(!IsDark(image, frame + 87, y));
        // With length 0 the starting pixel is still dark, while two pixels further on the box is
        // white.
        QVERIFY(IsDark(image, frame + 85, y));
    }
};

// Creates the QApplication that the widgets need and runs the private slots. The class has
// Q_OBJECT in a .cpp file, so the output of moc is included after it.
QTEST_MAIN(WholeWindow)
#include "WholeWindowTest.moc"
