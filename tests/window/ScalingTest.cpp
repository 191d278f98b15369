// The real window on short and tall screens: placed wholly on the screen after start-up, with
// the controls and their fonts scaled as the experiment sets them.

#include "WindowStation.h"

#include "control/FormDesign.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <cmath>
#include <memory>

class Scaling : public QObject
{
    Q_OBJECT

private slots:
    void windowFitsTheScreen_data()
    {
        QTest::addColumn<int>("screenWidthPixels");
        QTest::addColumn<int>("screenHeightPixels");
        QTest::addColumn<float>("outerHeight");
        QTest::addColumn<double>("largeFont");
        QTest::addColumn<double>("smallFont");
        QTest::addColumn<float>("boxWidth");

        // Screen height in twips: 11520, 12000, 13335, 15360, 15750 and 18000.
        QTest::newRow("768 pixels") << 1366 << 768 << 11520.0f << 20.0 << 11.0 << 12453.004f;
        QTest::newRow("800 pixels") << 1280 << 800 << 12000.0f << 21.0 << 12.0 << 12971.878f;
        QTest::newRow("889 pixels") << 1280 << 889 << 13335.0f << 24.0 << 13.0 << 14415.0f;
        QTest::newRow("1024 pixels") << 1280 << 1024 << 15360.0f << 27.0 << 15.0 << 16604.006f;
        QTest::newRow("1050 pixels, not scaled")
            << 1680 << 1050 << 13335.0f << 24.0 << 13.5 << 14415.0f;
        QTest::newRow("1200 pixels, not scaled")
            << 1920 << 1200 << 13335.0f << 24.0 << 13.5 << 14415.0f;
    }

    void windowFitsTheScreen()
    {
        QFETCH(int, screenWidthPixels);
        QFETCH(int, screenHeightPixels);
        QFETCH(float, outerHeight);
        QFETCH(double, largeFont);
        QFETCH(double, smallFont);
        QFETCH(float, boxWidth);
        WindowStation s;
        if (!s.at96Dpi())
            QSKIP("the screens are given in pixels at 96 dots per inch");
        const float screenW = float(screenWidthPixels) * 15;
        const float screenH = float(screenHeightPixels) * 15;

        s.Open(screenH, screenW);

        ExperimentWindow &w = s.window;
        const Geometry outer = w.OuterGeometry();
        QCOMPARE(outer.height, outerHeight);
        QVERIFY(outer.top >= 0);
        QVERIFY(outer.left >= 0);
        QVERIFY(outer.top + outer.height <= screenH);
        QVERIFY(outer.left + outer.width <= screenW);
        // The client area within the frame allowance lies on the screen's pixels too.
        const QRect client = w.geometry();
        QVERIFY(client.top() >= 0);
        QVERIFY(client.left() >= 0);
        QVERIFY(client.bottom() < screenHeightPixels);
        QVERIFY(client.right() < screenWidthPixels);
        QCOMPARE(client.height(), w.Grid().PixelsY(double(outer.height - FormDesign::FrameHeight)));

        QCOMPARE(w.lblPresentWord.Widget().font().pointSizeF(), largeFont);
        QCOMPARE(w.txtNumberBox.Widget().font().pointSizeF(), largeFont);
        QCOMPARE(w.cmdNext.Widget().font().pointSizeF(), smallFont);
        QCOMPARE(w.lblInstructions.Widget().font().pointSizeF(), smallFont);

        QCOMPARE(s.form.Picture1.GetGeometry().width, boxWidth);
        QCOMPARE(w.Picture1.Widget().width(), w.Grid().PixelsX(double(boxWidth)));
        // Every control but Exit inside the client area.
        for (QWidget *control : {static_cast<QWidget *>(&w.lblPresentWord.Widget()),
                                 static_cast<QWidget *>(&w.Picture1.Widget()),
                                 static_cast<QWidget *>(&w.txtNumberBox.Widget()),
                                 static_cast<QWidget *>(&w.cmdNext.Widget()),
                                 static_cast<QWidget *>(&w.lblInstructions.Widget())})
            QVERIFY(w.rect().contains(control->geometry()));
    }

    // The screen as the system reports it, whatever its size: the window is scaled for it and
    // placed on it.
    void onTheRealScreen()
    {
        WindowStation s;
        s.window.onTheRealScreen = true;
        const QScreen &screen = *s.window.screen();
        const float heightTwips
            = float(screen.geometry().height() * 1440.0 / screen.logicalDotsPerInchY());
        const float widthTwips
            = float(screen.geometry().width() * 1440.0 / screen.logicalDotsPerInchX());
        QCOMPARE(s.window.ScreenHeight(), heightTwips);
        QCOMPARE(s.window.ScreenWidth(), widthTwips);

        s.form.OnLoad();

        const Geometry outer = s.window.OuterGeometry();
        QCOMPARE(outer.height, heightTwips < 15750 ? heightTwips : 13335.0f);
        QVERIFY(outer.top >= 0);
        QVERIFY(outer.top + outer.height <= heightTwips);
        QVERIFY(screen.geometry().contains(s.window.geometry()) || outer.width > widthTwips);
    }

    void placedByTheFrameItMeasured_data()
    {
        QTest::addColumn<int>("screenHeightPixels");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QSize>("client");

        // The frames openbox, xfwm4 and metacity draw by default; the client area on a short
        // screen is what the screen leaves below the title bar and above the bottom border.
        QTest::newRow("768 pixels, 1 20 1 1") << 768 << QMargins(1, 20, 1, 1) << QSize(869, 747);
        QTest::newRow("768 pixels, 5 29 5 5") << 768 << QMargins(5, 29, 5, 5) << QSize(869, 734);
        QTest::newRow("768 pixels, 0 37 0 0") << 768 << QMargins(0, 37, 0, 0) << QSize(869, 731);
        QTest::newRow("1200 pixels, 5 29 5 5") << 1200 << QMargins(5, 29, 5, 5) << QSize(1007, 862);
        QTest::newRow("1200 pixels, 0 37 0 0") << 1200 << QMargins(0, 37, 0, 0) << QSize(1007, 862);
    }

    // Once shown, the window learns the frame the desktop draws around it and is placed again by
    // it: wholly on the screen, title bar included, its client area as designed.
    void placedByTheFrameItMeasured()
    {
        QFETCH(int, screenHeightPixels);
        QFETCH(QMargins, frame);
        QFETCH(QSize, client);
        WindowStation s;
        if (!s.at96Dpi())
            QSKIP("the screens are given in pixels at 96 dots per inch");
        const int screenWidthPixels = 1024;
        s.Open(float(screenHeightPixels) * 15, float(screenWidthPixels) * 15);
        ExperimentWindow &w = s.window;

        w.FrameMeasured({float(frame.left()) * 15, float(frame.top()) * 15,
                         float(frame.right()) * 15, float(frame.bottom()) * 15});

        QVERIFY(w.FrameKnown());
        QCOMPARE(w.geometry().size(), client);
        const QRect outer = w.geometry().marginsAdded(frame);
        QVERIFY2(
            outer.top() >= 0 && outer.bottom() < screenHeightPixels,
            qPrintable(QString("outer top %1, bottom %2").arg(outer.top()).arg(outer.bottom())));
        QVERIFY(outer.left() >= 0 && outer.right() < screenWidthPixels);
        if (screenHeightPixels < 1050)
            QCOMPARE(outer.height(), screenHeightPixels);
        else
            QVERIFY(std::abs(outer.top() - (screenHeightPixels - outer.height()) / 2) <= 1);
        QVERIFY(std::abs(outer.left() - (screenWidthPixels - outer.width()) / 2) <= 1);
        // The experiment's own sizes stay: the drawing box and the line unit.
        QCOMPARE(s.form.Picture1.GetGeometry().width,
                 screenHeightPixels < 1050 ? 12453.004f : 14415.0f);
    }

    // A line of 100 line units covers the same share of the drawing box on a short screen as at
    // the design size.
    void lineUnitsKeepTheirShareOfTheBox()
    {
        auto barShare = [](float screenHeight) {
            WindowStation s;
            s.Open(screenHeight, 20490);
            s.form.DrawALine(100);
            DrawingWidget &box = s.window.Picture1.Widget();
            const QImage image = box.grab().toImage();
            const int frame = DrawingWidget::FrameWidth;
            const int y
                = frame + s.window.Grid().PixelsY(double(s.form.Picture1.GetGeometry().height) / 2);
            int dark = 0;
            for (int x = frame; x < image.width() - frame; ++x)
                dark += IsDark(image, x, y) ? 1 : 0;
            return double(dark) / (image.width() - 2 * frame);
        };
        WindowStation probe;
        if (!probe.at96Dpi())
            QSKIP("the screens are given in pixels at 96 dots per inch");
        const double design = barShare(18000);
        const double shortScreen = barShare(11520);
        QVERIFY(design > 0.1);
        QVERIFY2(std::abs(design - shortScreen) < 0.005,
                 qPrintable(QString("%1 against %2").arg(shortScreen).arg(design)));
    }
};

QTEST_MAIN(Scaling)
#include "ScalingTest.moc"
