// The experiment's texts on the screen: decoded from its 8-bit code page for the labels, the number
// box and the message box, and what the subject types handed back in the same code page.

#include "WindowStation.h"

#include "window/WindowMessageBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <memory>

class Texts : public QObject
{
    Q_OBJECT

private slots:
    void inTheCodePage_data()
    {
        QTest::addColumn<QByteArray>("windows1252");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QByteArray("poik") << QStringLiteral("poik");
        QTest::newRow("accented") << QByteArray("caf\xE9 na\xEFve") << QStringLiteral("café naïve");
        QTest::newRow("quotes and the euro")
            << QByteArray("\x93shnup\x94 \x80 5") << QStringLiteral("“shnup” € 5");
    }

    void inTheCodePage()
    {
        QFETCH(QByteArray, windows1252);
        QFETCH(QString, shown);
        WindowStation s;
        s.Open();
        const std::string bytes = windows1252.toStdString();

        s.form.PostBlick(bytes);
        QCOMPARE(s.window.lblPresentWord.Widget().text(), shown);
        QCOMPARE(s.form.lblPresentWord.Text(), bytes);

        s.form.PostInstructions(bytes);
        QCOMPARE(s.window.lblInstructions.Widget().text(), shown);

        // Typed by the subject, read by the experiment.
        QLineEdit &box = s.window.txtNumberBox.Widget();
        box.clear();
        for (QChar c : shown) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&box, &press);
        }
        QCOMPARE(box.text(), shown);
        QCOMPARE(s.form.txtNumberBox.Text(), bytes);

        WindowMessageBox messages(&s.window, QString::fromLatin1(ExperimentWindow::Caption));
        QCOMPARE(messages.Make(bytes)->text(), shown);
    }

    void lineBreaksOfALabel()
    {
        WindowStation s;
        s.Open();
        s.form.PostInstructions("Thank you.\r\n\r\nClick Next to continue.");
        QCOMPARE(s.window.lblInstructions.Widget().text(),
                 QStringLiteral("Thank you.\n\nClick Next to continue."));
    }

    // A modal box titled with the window's caption, with one OK button; showing it returns once
    // OK is pressed.
    void messageBoxReturnsAfterOK()
    {
        WindowStation s;
        s.Open();
        WindowMessageBox messages(&s.window, QString::fromLatin1(ExperimentWindow::Caption));
        QString title;
        QString text;
        int buttons = -1;
        bool modal = false;
        QObject context;
        QMetaObject::invokeMethod(
            &context,
            [&] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (box) {
                    title = box->windowTitle();
                    text = box->text();
                    buttons = int(box->buttons().size());
                    modal = box->isModal();
                    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
                }
                // Whatever happened, no box is left open to hang the test.
                for (QWidget *widget : QApplication::topLevelWidgets())
                    if (auto *open = qobject_cast<QMessageBox *>(widget); open && open->isVisible())
                        open->done(QMessageBox::Cancel);
            },
            Qt::QueuedConnection);

        messages.Show("Please try again.");

        QCOMPARE(title, QStringLiteral("Veltran experiment -- how do pretend words sound?"));
        QCOMPARE(text, QStringLiteral("Please try again."));
        QCOMPARE(buttons, 1);
        QVERIFY(modal);
    }
};

QTEST_MAIN(Texts)
#include "TextsTest.moc"
