// On a real X server (an Xvfb of the test's own): the server stamps each paint in the millisecond
// it took it, and the window's onset is that moment even when the program reads its clock long
// after the paint.

#include "window/PaintStamps.h"

#include "platform/SystemClock.h"
#include "window/EventClock.h"
#include "window/ExperimentWindow.h"

#include <QApplication>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// The monotonic clock the X server stamps by.
double Monotonic()
{
    return SystemClock().MonotonicSeconds();
}

// The system's clock, whose reading after a paint the program takes only a fifth of a second
// later, as when it waits for a processor on a busy machine.
class SlowAfterPaint : public Clock
{
public:
    double MonotonicSeconds() override
    {
        if (slowNext) {
            slowNext = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return system.MonotonicSeconds();
    }
    std::string TimeOfDayText() override { return system.TimeOfDayText(); }
    std::string DateText() override { return system.DateText(); }
    void Sleep(double seconds) override { system.Sleep(seconds); }

    SystemClock system;
    bool slowNext = false;
};

// Where the millisecond of a server's stamp starts on the monotonic clock.
double StampStart(std::uint32_t stamp)
{
    const std::optional<double> middle = EventClock::StampSeconds(Monotonic() + 1, stamp);
    return middle ? *middle - 0.0005 + ServerTickPhase() : -1;
}
} // namespace

class PaintStampsTest : public QObject
{
    Q_OBJECT

private slots:
    void theServerStampsEachPaintInTheMillisecondItTookIt()
    {
        QWidget widget;
        widget.resize(200, 100);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        const std::unique_ptr<PaintStamps> stamps = PaintStamps::ForThisDisplay();
        QVERIFY(stamps);
        for (int round = 0; round < 20; ++round) {
            const double before = Monotonic();
            widget.repaint();
            stamps->Ask();
            const std::optional<std::uint32_t> stamp = stamps->StampOfLastPaint();
            const double after = Monotonic();
            QVERIFY(stamp);
            const double start = StampStart(*stamp);
            // The server's millisecond holds a moment between the paint and its answer.
            QVERIFY2(start <= after && start + 0.001 >= before,
                     qPrintable(QStringLiteral("%1 .. %2, stamped %3")
                                    .arg(before, 0, 'f', 4)
                                    .arg(after, 0, 'f', 4)
                                    .arg(start, 0, 'f', 4)));
        }
        // Asked twice before the answers are read: the later paint's stamp.
        widget.repaint();
        stamps->Ask();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const double between = Monotonic();
        widget.repaint();
        stamps->Ask();
        const std::optional<std::uint32_t> later = stamps->StampOfLastPaint();
        QVERIFY(later);
        QVERIFY(StampStart(*later) + 0.001 >= between);
    }

    // A program that waits a fifth of a second after the paint still reads the onset of what it
    // showed.
    void aLateReadingIsTheMomentThePaintReachedTheServer()
    {
        ExperimentWindow window;
        SlowAfterPaint system;
        EventClock clock(system);
        window.TimeInputWith(clock);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const char *text :
             {"Please draw a line to match this number, then click Next.",
              "Please enter a number for this line then click Next (or hit Enter)."}) {
            window.lblInstructions.SetText(text);
            const double before = Monotonic();
            system.slowNext = true;
            window.MakeVisible();
            const double onset = clock.MonotonicSeconds();
            QVERIFY2(onset >= before - 0.001 && onset < before + 0.1,
                     qPrintable(QStringLiteral("painted at %1, onset %2")
                                    .arg(before, 0, 'f', 4)
                                    .arg(onset, 0, 'f', 4)));
            // The next reading is the clock's own.
            QVERIFY(clock.MonotonicSeconds() >= before + 0.2);
        }
    }
};

// The test runs its own X server, whatever display the environment names.
int main(int argc, char **argv)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 1;
    const pid_t server = fork();
    if (server == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
               "tcp", static_cast<char *>(nullptr));
        std::perror("Xvfb");
        _exit(127);
    }
    close(fds[1]);
    std::string display;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        display += c;
    close(fds[0]);
    if (display.empty()) {
        std::fprintf(stderr, "PaintStampsTest: Xvfb did not start\n");
        return 1;
    }
    // Named by the toolkit's -display option alone, as an experimenter may start the program: the
    // stamps go to the display the window is on.
    unsetenv("DISPLAY");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const std::string displayName = ":" + display;
    std::vector<char *> arguments(argv, argv + argc);
    arguments.insert(arguments.begin() + 1,
                     {const_cast<char *>("-display"), const_cast<char *>(displayName.c_str())});
    int count = static_cast<int>(arguments.size());
    int status = 0;
    {
        QApplication application(count, arguments.data());
        PaintStampsTest test;
        status = QTest::qExec(&test, count, arguments.data());
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return status;
}

#include "PaintStampsTest.moc"
