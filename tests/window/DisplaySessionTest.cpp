// The display the window goes to in an X session, a Wayland session with XWayland and one without.

#include "window/DisplaySession.h"

#include <QtTest>

// Qt Test pairs choice_data with choice by name and runs choice once for each row, so a new case
// needs only a new row.
class DisplaySession : public QObject
{
    Q_OBJECT

private slots:
    void choice_data()
    {
        // Each row streams its values in the order of these columns, and choice fetches them by
        // the same names and types.
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<QByteArray>("chosen");
        QTest::addColumn<bool>("warned");

        // A null entry stands for a variable that is not set.
        const QByteArray unset;
        // An empty chosen value means that ChooseDisplay names no platform.
        QTest::newRow("an X session")
            << unset << unset << QByteArray(":0") << QByteArray("x11") << QByteArray("") << false;
        QTest::newRow("Wayland with XWayland")
            << unset << QByteArray("wayland-0") << QByteArray(":0") << QByteArray("wayland")
            << QByteArray("xcb") << false;
        QTest::newRow("Wayland with XWayland, no session type")
            << unset << QByteArray("wayland-0") << QByteArray(":1") << unset << QByteArray("xcb")
            << false;
        // The session type alone is enough to count as Wayland here, though no Wayland display is
        // set.
        QTest::newRow("a Wayland session type with XWayland")
            << unset << unset << QByteArray(":0") << QByteArray("wayland") << QByteArray("xcb")
            << false;
        QTest::newRow("Wayland alone") << unset << QByteArray("wayland-0") << unset
                                       << QByteArray("wayland") << QByteArray("wayland") << true;
        // An empty DISPLAY counts as unset, so the result is the same as for Wayland alone.
        QTest::newRow("Wayland alone, DISPLAY empty")
            << unset << QByteArray("wayland-1") << QByteArray("") << unset << QByteArray("wayland")
            << true;
        QTest::newRow("nothing at all")
            << unset << unset << unset << unset << QByteArray("") << false;
        QTest::newRow("the experimenter's X platform")
            << QByteArray("xcb") << QByteArray("wayland-0") << QByteArray(":0") << unset
            << QByteArray("") << false;
        // The warning does not depend on a choice being made: the platform given is kept, chosen
        // stays empty, and the warning is still due.
        QTest::newRow("the experimenter's Wayland platform")
            << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray(":0") << unset
            << QByteArray("") << true;
        // Unlike the xcb row above, an empty platform does not stop the choice, which falls to xcb
        // as if the variable were unset.
        QTest::newRow("an empty platform is none")
            << QByteArray("") << QByteArray("wayland-0") << QByteArray(":0") << unset
            << QByteArray("xcb") << false;
    }

    void choice()
    {
        QFETCH(QByteArray, platform);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, sessionType);
        QFETCH(QByteArray, chosen);
        QFETCH(bool, warned);
        // Turns a null array into a null pointer but an empty one into a pointer to an empty
        // string, so ChooseDisplay can tell the two apart. The pointers lead into the fetched
        // arrays, which live until choice ends.
        auto given
            = [](const QByteArray &value) { return value.isNull() ? nullptr : value.constData(); };

        const DisplayChoice choice = ChooseDisplay(given(platform), given(waylandDisplay),
                                                   given(display), given(sessionType));

        QCOMPARE(QByteArray::fromStdString(choice.platform), chosen);
        // Only the presence of a warning is compared, so its wording may change as long as it
        // still names both Wayland and XWayland.
        QCOMPARE(!choice.warning.empty(), warned);
        if (warned) {
            QVERIFY(QByteArray::fromStdString(choice.warning).contains("Wayland"));
            QVERIFY(QByteArray::fromStdString(choice.warning).contains("XWayland"));
        }
    }
};

// Supplies main for this test program. The moc output is included below because the Q_OBJECT class
// is defined in a source file.
QTEST_MAIN(DisplaySession)
#include "DisplaySessionTest.moc"
