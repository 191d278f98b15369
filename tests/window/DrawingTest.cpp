// Drawing a line in the drawing box with real mouse events, as the subject does in the mode
// "line": where the line goes, what it measures, and what the box ignores.

#include "WindowStation.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>
#include <QtTest>

#include <cmath>
#include <memory>

class Drawing : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WindowStation> s;

    DrawingWidget &box() const { return s->window.Picture1.Widget(); }

    // A mouse event straight to the box, at a point in its twips (so between pixels as well).
    void toBox(QEvent::Type type, QPointF twips, Qt::MouseButton button, Qt::MouseButtons held)
    {
        const TwipsGrid &grid = s->window.Grid();
        const QPointF at(DrawingWidget::FrameWidth + twips.x() / grid.TwipsPerPixelX(),
                         DrawingWidget::FrameWidth + twips.y() / grid.TwipsPerPixelY());
        QMouseEvent event(type, at, box().mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(&box(), &event);
    }

    // A mouse event to the window as the desktop delivers it, at a pixel counted from the box's
    // corner, inside the box or anywhere else; the toolkit decides which widget receives it.
    void toWindow(QEvent::Type type, QPoint boxPixel, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QWindow *window = s->window.windowHandle();
        const QPointF at = box().mapTo(&s->window, QPointF(boxPixel));
        QMouseEvent event(type, at, window->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(window, &event);
    }

    // Press, movements with the left button held, release at the last point, all through the
    // window.
    void dragThroughTheWindow(const QList<QPoint> &path)
    {
        toWindow(QEvent::MouseButtonPress, path.first(), Qt::LeftButton, Qt::LeftButton);
        for (qsizetype i = 1; i < path.size(); ++i)
            toWindow(QEvent::MouseMove, path[i], Qt::NoButton, Qt::LeftButton);
        s->clock.advance(0.75);
        toWindow(QEvent::MouseButtonRelease, path.last(), Qt::LeftButton, Qt::NoButton);
    }

    // The twips of a pixel of the box, counted from its inner corner.
    QPointF twipsOf(QPoint boxPixel) const
    {
        const TwipsGrid &grid = s->window.Grid();
        return QPointF(grid.TwipsX(boxPixel.x() - DrawingWidget::FrameWidth),
                       grid.TwipsY(boxPixel.y() - DrawingWidget::FrameWidth));
    }

private slots:
    void init()
    {
        s = std::make_unique<WindowStation>();
        s->Open();
        s->form.PrepareTheResponseBoxes("line");
        s->form.OnsetTime = s->clock.now;
    }
    void cleanup() { s.reset(); }

    void anyButtonDrawsALine_data()
    {
        QTest::addColumn<int>("button");
        QTest::newRow("left") << int(Qt::LeftButton);
        QTest::newRow("right") << int(Qt::RightButton);
        QTest::newRow("middle") << int(Qt::MiddleButton);
        // The thumb buttons of a mouse with more than three.
        QTest::newRow("back") << int(Qt::BackButton);
        QTest::newRow("forward") << int(Qt::ForwardButton);
        QTest::newRow("task") << int(Qt::TaskButton);
    }

    // Press at (100, 200) twips, drag to (1100, 200), release: a line 1000 twips long.
    void anyButtonDrawsALine()
    {
        QFETCH(int, button);
        const auto b = Qt::MouseButton(button);
        Form1 &f = s->form;

        toBox(QEvent::MouseButtonPress, {100, 200}, b, b);
        QVERIFY(f.MouseIsDown);
        toBox(QEvent::MouseMove, {400, 200}, Qt::NoButton, b);
        toBox(QEvent::MouseMove, {1100, 200}, Qt::NoButton, b);
        s->clock.advance(1.5);
        toBox(QEvent::MouseButtonRelease, {1100, 200}, b, Qt::NoButton);

        QCOMPARE(f.LineStartX, 100.0f);
        QCOMPARE(f.LineStartY, 200.0f);
        QCOMPARE(f.LineEndX, 1100.0f);
        QCOMPARE(f.LineEndY, 200.0f);
        QCOMPARE(f.LineLength, 1000.0f);
        QVERIFY(!f.MouseIsDown);
        QCOMPARE(f.DrawLatency, 1.5f);
        QCOMPARE(box().Shapes().size(), std::size_t(1));

        if (!s->at96Dpi())
            QSKIP("the pixel values are those of a screen at 96 dots per inch");
        // From pixel 7 to 73 of the drawing area, on its row 13.
        const QImage image = box().grab().toImage();
        const int frame = DrawingWidget::FrameWidth;
        for (int x : {7, 20, 40, 60, 73})
            QVERIFY2(IsDark(image, frame + x, frame + 13), qPrintable(QString::number(x)));
        for (QPoint white : {QPoint(4, 13), QPoint(76, 13), QPoint(40, 10), QPoint(40, 16)})
            QVERIFY(!IsDark(image, frame + white.x(), frame + white.y()));
    }

    void dragAcrossTheEdges_data()
    {
        QTest::addColumn<QList<QPoint>>("path");
        QTest::addColumn<QPoint>("lastInside");

        // The box is 961 x 169 pixels with a frame of 2: its drawing area starts at pixel 2, and
        // its outer width of 14415 twips is reached at pixel 963, its height at pixel 171.
        QTest::newRow("inside") << QList<QPoint> {{100, 40}, {300, 40}, {500, 40}}
                                << QPoint(500, 40);
        QTest::newRow("out over the right edge")
            << QList<QPoint> {{100, 40}, {900, 40}, {1000, 40}, {1200, 40}} << QPoint(900, 40);
        QTest::newRow("the box's width itself is inside")
            << QList<QPoint> {{100, 40}, {963, 40}, {964, 40}} << QPoint(963, 40);
        QTest::newRow("out over the left edge")
            << QList<QPoint> {{500, 40}, {2, 40}, {1, 40}, {-40, 40}} << QPoint(2, 40);
        QTest::newRow("out over the bottom edge")
            << QList<QPoint> {{100, 40}, {300, 171}, {300, 172}, {300, 400}} << QPoint(300, 171);
        QTest::newRow("out and back in")
            << QList<QPoint> {{100, 40}, {1200, 40}, {1200, -60}, {600, 40}} << QPoint(600, 40);
    }

    // After a press in the box its movements and its release keep coming from anywhere; the
    // line ends at the last point inside.
    void dragAcrossTheEdges()
    {
        QFETCH(QList<QPoint>, path);
        QFETCH(QPoint, lastInside);
        if (!s->at96Dpi())
            QSKIP("the edges are worked out for a screen at 96 dots per inch");
        Form1 &f = s->form;

        dragThroughTheWindow(path);

        const QPointF start = twipsOf(path.first());
        const QPointF end = twipsOf(lastInside);
        QCOMPARE(QPointF(f.LineStartX, f.LineStartY), start);
        QCOMPARE(QPointF(f.LineEndX, f.LineEndY), end);
        QCOMPARE(f.LineLength, float(std::hypot(end.x() - start.x(), end.y() - start.y())));
        QCOMPARE(box().Shapes().size(), std::size_t(1));
        const DrawingWidget::Shape line = box().Shapes().front();
        QCOMPARE(QPointF(line.x2, line.y2), end);
        QVERIFY(!f.MouseIsDown);
        QCOMPARE(f.DrawLatency, 0.75f);
    }

    // The mouse merely passing over the box, after it was emptied for a new response, draws and
    // measures nothing.
    void movesWithoutAButtonChangeNothing()
    {
        Form1 &f = s->form;
        dragThroughTheWindow({{100, 40}, {700, 40}});
        QVERIFY(f.LineLength > 0);
        f.PrepareTheResponseBoxes("line");
        QCOMPARE(f.LineLength, 0.0f);
        const float endX = f.LineEndX;

        for (QPoint at : {QPoint(200, 60), QPoint(800, 100), QPoint(1200, 100)})
            toWindow(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        toBox(QEvent::MouseMove, {3000, 900}, Qt::NoButton, Qt::NoButton);

        QCOMPARE(f.LineLength, 0.0f);
        QCOMPARE(f.LineEndX, endX);
        QVERIFY(!f.MouseIsDown);
        QVERIFY(box().Shapes().empty());
    }

    // A click without a drag empties the box and leaves no line to be taken for a response.
    void clickWithoutADragDrawsNothing()
    {
        Form1 &f = s->form;
        dragThroughTheWindow({{100, 40}, {700, 40}});
        s->clock.advance(2);

        dragThroughTheWindow({{300, 80}});

        QCOMPARE(f.LineLength, 0.0f);
        QVERIFY(box().Shapes().empty());
        QCOMPARE(f.DrawLatency, 3.5f);
    }

    void disabledBoxReceivesNothing_data()
    {
        QTest::addColumn<bool>("throughTheWindow");
        QTest::newRow("through the window") << true;
        QTest::newRow("straight to the box") << false;
    }

    // In the mode "number" the box is disabled: nothing the mouse does there reaches the
    // experiment. The experiment is left as if a press had been made before, so that any movement
    // or release reaching it would draw or time.
    void disabledBoxReceivesNothing()
    {
        QFETCH(bool, throughTheWindow);
        Form1 &f = s->form;
        f.PrepareTheResponseBoxes("number");
        QVERIFY(!box().isEnabled());
        f.MouseIsDown = true;
        s->clock.advance(4);

        if (throughTheWindow) {
            dragThroughTheWindow({{100, 40}, {300, 40}, {600, 40}});
        } else {
            toBox(QEvent::MouseButtonPress, {1500, 600}, Qt::LeftButton, Qt::LeftButton);
            toBox(QEvent::MouseMove, {4500, 600}, Qt::NoButton, Qt::LeftButton);
            toBox(QEvent::MouseButtonRelease, {4500, 600}, Qt::LeftButton, Qt::NoButton);
        }

        QVERIFY(f.MouseIsDown);
        QCOMPARE(f.DrawLatency, 0.0f);
        QCOMPARE(f.LineStartX, 0.0f);
        QCOMPARE(f.LineEndX, 0.0f);
        QCOMPARE(f.LineLength, 0.0f);
        QVERIFY(box().Shapes().empty());
    }
};

QTEST_MAIN(Drawing)
#include "DrawingTest.moc"
