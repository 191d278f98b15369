// The window's clock: an input event is taken at the moment the display server stamped it, in the
// middle of its millisecond, and a click of Next counts from the release that made it; a
// stimulus's onset is the moment its paint reached the display server, as the server stamped it
// where the program was slow to read the clock.

#include "window/EventClock.h"

#include "WindowStation.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QtTest>

#include <optional>

Q_DECLARE_METATYPE(std::optional<double>)

class EventClockTest : public QObject
{
    Q_OBJECT

private slots:
    void stampOnTheMonotonicClock_data()
    {
        QTest::addColumn<double>("now");
        QTest::addColumn<quint32>("stamp");
        QTest::addColumn<double>("tick");
        QTest::addColumn<std::optional<double>>("moment");
        QTest::newRow("3 ms before, at the middle of its millisecond")
            << 1000.0037 << quint32(1000000) << 0.0 << std::optional<double>(1000.0005);
        QTest::newRow("in the millisecond now: never later than now")
            << 1000.0002 << quint32(1000000) << 0.0 << std::optional<double>(1000.0002);
        QTest::newRow("59 s before: an event that waited for a long step")
            << 1059.0 << quint32(1000000) << 0.0 << std::optional<double>(1000.0005);
        QTest::newRow("across the wrap of 32 bits of milliseconds")
            << 4294967.301 << quint32(4294967295u) << 0.0 << std::optional<double>(4294967.2955);
        QTest::newRow("ahead of now: another clock")
            << 1000.0 << quint32(1000005) << 0.0 << std::optional<double>();
        QTest::newRow("61 s before: another clock")
            << 1061.0 << quint32(1000000) << 0.0 << std::optional<double>();
        QTest::newRow("a synthetic event's small count")
            << 1000.0 << quint32(500) << 0.0 << std::optional<double>();
        QTest::newRow("no time") << 1000.0 << quint32(0) << 0.0 << std::optional<double>();
        // A server on the coarse clock: its millisecond runs from its tick, 0.3 ms past.
        QTest::newRow("ticks 0.3 ms past the millisecond")
            << 1000.0037 << quint32(1000000) << 0.0003 << std::optional<double>(1000.0008);
        QTest::newRow("ticks 0.9 ms past: the middle lies in the next millisecond")
            << 1000.0037 << quint32(1000000) << 0.0009 << std::optional<double>(1000.0014);
        QTest::newRow("ticking, in the millisecond now: never later than now")
            << 1000.0011 << quint32(1000000) << 0.0009 << std::optional<double>(1000.0011);
    }

    void stampOnTheMonotonicClock()
    {
        QFETCH(double, now);
        QFETCH(quint32, stamp);
        QFETCH(double, tick);
        QFETCH(std::optional<double>, moment);
        const std::optional<double> got = EventClock::StampSeconds(now, stamp, tick);
        QCOMPARE(got.has_value(), moment.has_value());
        if (moment)
            QVERIFY2(std::abs(*got - *moment) < 1e-7, QByteArray::number(*got, 'f', 7));
    }

    void shownWhereTheServerTookThePaint_data()
    {
        QTest::addColumn<double>("handedOver");
        QTest::addColumn<std::optional<double>>("stampStart");
        QTest::addColumn<double>("shown");
        QTest::newRow("read in the stamped millisecond: the reading, finer than the stamp")
            << 1000.0003 << std::optional<double>(1000.0) << 1000.0003;
        QTest::newRow("read at the end of the stamped millisecond")
            << 1000.001 << std::optional<double>(1000.0) << 1000.001;
        QTest::newRow("the program waited 38 ms after the paint: the stamp's middle")
            << 1000.038 << std::optional<double>(1000.0) << 1000.0005;
        QTest::newRow("the server took the paint 5 ms after it was handed over")
            << 999.995 << std::optional<double>(1000.0) << 1000.0005;
        QTest::newRow("a server's millisecond ticking 0.3 ms past")
            << 1000.0035 << std::optional<double>(1000.0003) << 1000.0008;
        QTest::newRow("no stamp: the reading") << 1000.038 << std::optional<double>() << 1000.038;
    }

    void shownWhereTheServerTookThePaint()
    {
        QFETCH(double, handedOver);
        QFETCH(std::optional<double>, stampStart);
        QFETCH(double, shown);
        const double got = EventClock::ShownSeconds(handedOver, stampStart);
        QVERIFY2(std::abs(got - shown) < 1e-7, QByteArray::number(got, 'f', 7));
    }

    // The reading after a paint is its onset, once; an input event, or the end of its handling,
    // forgets a paint nobody read the clock after.
    void theShownMomentIsReadOnce()
    {
        struct Stamps : PaintStampSource
        {
            std::optional<std::uint32_t> stamp;
            int asked = 0;
            std::optional<std::uint32_t> StampOfLastPaint() override
            {
                ++asked;
                return stamp;
            }
        } stamps;
        FakeClock fake;
        EventClock clock(fake, false);

        // The server took the paint 38 ms before the program read the clock after it.
        stamps.stamp = 999962;
        clock.Shown(&stamps);
        fake.advance(0.001);
        QCOMPARE(clock.MonotonicSeconds(), 999.9625);
        QCOMPARE(clock.MonotonicSeconds(), 1000.001);
        QCOMPARE(stamps.asked, 1);

        // Read at once: the reading after the paint, finer than the stamp.
        fake.now = 1000.0402;
        stamps.stamp = 1000040;
        clock.Shown(&stamps);
        fake.advance(0.0001);
        QCOMPARE(clock.MonotonicSeconds(), 1000.0402);

        // No server to ask.
        clock.Shown(nullptr);
        fake.advance(0.02);
        QCOMPARE(clock.MonotonicSeconds(), 1000.0403);

        // An event stamped after the paint: its reading is the event's, the paint is forgotten.
        fake.now = 1001;
        clock.Shown(&stamps);
        clock.EventStamped(1000990);
        QCOMPARE(clock.MonotonicSeconds(), 1000.9905);
        QCOMPARE(clock.MonotonicSeconds(), 1001.0);
        clock.EventHandled();

        // A paint in a handler nobody read the clock after.
        clock.EventStamped(1000995);
        QCOMPARE(clock.MonotonicSeconds(), 1000.9955);
        clock.Shown(&stamps);
        clock.EventHandled();
        fake.advance(1);
        QCOMPARE(clock.MonotonicSeconds(), 1002.0);
    }

    // Only the first reading while the event is handled is the event's; the step's later readings
    // (the next onset) and readings after it are the clock's own.
    void theEventsMomentIsReadOnce()
    {
        FakeClock fake;
        EventClock clock(fake);
        clock.EventStamped(999990);
        fake.advance(0.004);
        QCOMPARE(clock.MonotonicSeconds(), 999.9905);
        QCOMPARE(clock.MonotonicSeconds(), 1000.004);
        clock.EventHandled();
        clock.EventStamped(1000001);
        clock.EventHandled();
        QCOMPARE(clock.MonotonicSeconds(), 1000.004);
    }

    // Through the real window: the latency of Next counts from the release's stamp, not from the
    // press and not from when the handler ran; Enter from its key's stamp; a line from the
    // release in the box.
    void theWindowTimesResponsesByTheirEvents()
    {
        TestWindow window;
        FakeMessageBox messageBox;
        FakeClock fake;
        EventClock clock(fake);
        FakeFiles files;
        FakeProcessStarter processes;
        FakeRandomSource random;
        files.disk["/lab/testitems.txt"] = "toip\ttoing\tlvog\t2.50\r\n";
        files.disk["/lab/fillers.txt"] = "vegr\tlem\t4\r\n";
        Form1 form {window.Station(messageBox, clock, files, processes, random)};
        form.ProgramFolder = "/lab";
        window.Attach(form);
        window.TimeInputWith(clock);
        form.OnLoad();
        window.show();
        QCoreApplication::processEvents();

        fake.now = 1000;
        form.OnsetTime = 999.5;
        QPushButton &next = window.cmdNext.Widget();
        const QPointF centre = QRectF(next.rect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, centre, next.mapToGlobal(centre),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        press.setTimestamp(999900);
        QApplication::sendEvent(&next, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, next.mapToGlobal(centre),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        release.setTimestamp(999990);
        QApplication::sendEvent(&next, &release);
        QCOMPARE(form.StepNumber, 1);
        QCOMPARE(form.NextLatency, static_cast<float>(999.9905 - 999.5));

        form.OnsetTime = 999.75;
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        enter.setTimestamp(999995);
        QApplication::sendEvent(&window.txtNumberBox.Widget(), &enter);
        QCOMPARE(form.NextLatency, static_cast<float>(999.9955 - 999.75));

        DrawingWidget &box = window.Picture1.Widget();
        form.OnsetTime = 999.25;
        for (const auto &[type, stamp] : {std::pair {QEvent::MouseButtonPress, 999970u},
                                          {QEvent::MouseButtonRelease, 999980u}}) {
            QMouseEvent e(type, QPointF(20, 20), box.mapToGlobal(QPointF(20, 20)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
            e.setTimestamp(stamp);
            QApplication::sendEvent(&box, &e);
        }
        QCOMPARE(form.DrawLatency, static_cast<float>(999.9805 - 999.25));
    }
};

QTEST_MAIN(EventClockTest)
#include "EventClockTest.moc"
