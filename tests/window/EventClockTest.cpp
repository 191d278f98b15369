// The window's clock: an input event is taken at the moment the display server stamped it, in the
// middle of its millisecond, and a click of Next counts from the release that made it.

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
        QTest::addColumn<std::optional<double>>("moment");
        QTest::newRow("3 ms before, at the middle of its millisecond")
            << 1000.0037 << quint32(1000000) << std::optional<double>(1000.0005);
        QTest::newRow("in the millisecond now: never later than now")
            << 1000.0002 << quint32(1000000) << std::optional<double>(1000.0002);
        QTest::newRow("59 s before: an event that waited for a long step")
            << 1059.0 << quint32(1000000) << std::optional<double>(1000.0005);
        QTest::newRow("across the wrap of 32 bits of milliseconds")
            << 4294967.301 << quint32(4294967295u) << std::optional<double>(4294967.2955);
        QTest::newRow("ahead of now: another clock")
            << 1000.0 << quint32(1000005) << std::optional<double>();
        QTest::newRow("61 s before: another clock")
            << 1061.0 << quint32(1000000) << std::optional<double>();
        QTest::newRow("a synthetic event's small count")
            << 1000.0 << quint32(500) << std::optional<double>();
        QTest::newRow("no time") << 1000.0 << quint32(0) << std::optional<double>();
    }

    void stampOnTheMonotonicClock()
    {
        QFETCH(double, now);
        QFETCH(quint32, stamp);
        QFETCH(std::optional<double>, moment);
        const std::optional<double> got = EventClock::StampSeconds(now, stamp);
        QCOMPARE(got.has_value(), moment.has_value());
        if (moment)
            QVERIFY2(std::abs(*got - *moment) < 1e-7, QByteArray::number(*got, 'f', 7));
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
