/*
 * Drives the new-study form with key strokes and clicks, with small shell scripts standing in for
 * the companion and the study program. What happened is read from what the scripts leave behind: a
 * file of arguments, the text shown in the form, and a file named "started" once a study runs.
 * StartStudy is also called directly, without the form. Each test and each data row works in its
 * own temporary folder, made by init.
 */
#include "NewStudyDialog.h"

#include "StudyStart.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// QVERIFY returns from this helper only: after a failure here the test is marked as failed but the
// caller goes on.
void WriteProgram(const QString &path, const QByteArray &script)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script);
    // Closed before anyone starts it, because Linux refuses to run a file that is still open for
    // writing.
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// A file that cannot be opened reads as empty, so the caller's comparison fails and shows what was
// expected.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits until the file is there, for a program started on its own.
bool Appears(const QString &path)
{
    // qWaitFor keeps the event loop running while it waits and returns as soon as the file is
    // there; the 10 seconds pass in full only on failure.
    return QTest::qWaitFor([&] { return QFile::exists(path); }, 10000);
}
} // namespace

class NewStudyDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Replacing the pointer deletes the folder of the test before, with all it holds.
        scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch->isValid());
    }

    // The form runs veltran-companion new with what was filled in, shows what it says, and lets
    // the study start only when the folder is ready.
    void makesTheFolderWithTheCompanion_data()
    {
        QTest::addColumn<QString>("voice");
        QTest::addColumn<int>("status");
        // FOLDER, ITEMS and FILLERS are placeholders: the rows are built before init makes the
        // folder for each of them, so the real paths are filled in by the test.
        QTest::addColumn<QStringList>("arguments");
        // The blanks around the voice must be gone from the arguments. In the next row an empty
        // voice must leave out "--voice" altogether, not pass an empty one.
        QTest::newRow("ready, a voice")
            << QStringLiteral(" en-us ") << 0
            << QStringList {"new",     "FOLDER",  "--items", "ITEMS",  "--fillers",
                            "FILLERS", "--voice", "en-us",   "--quiet"};
        QTest::newRow("ready, the default voice")
            << QString() << 0
            << QStringList {"new", "FOLDER", "--items", "ITEMS", "--fillers", "FILLERS", "--quiet"};
        QTest::newRow("refused") << QString() << 1
                                 << QStringList {"new",       "FOLDER",  "--items", "ITEMS",
                                                 "--fillers", "FILLERS", "--quiet"};
    }
    void makesTheFolderWithTheCompanion()
    {
        QFETCH(QString, voice);
        QFETCH(int, status);
        QFETCH(QStringList, arguments);
        // Blanks, quotes, "$HOME" and "%" would be changed or split if the command went through a
        // shell. The name must reach the companion as one argument, unchanged.
        const QString folder = scratch->filePath(QStringLiteral("study \"1\" $HOME 100%"));
        const QString items = scratch->filePath(QStringLiteral("my items.txt"));
        const QString fillers = scratch->filePath(QStringLiteral("my fillers.txt"));
        // The replacement is case-sensitive, so "--items" and "--fillers" stay as they are.
        arguments.replaceInStrings(QStringLiteral("FOLDER"), folder);
        arguments.replaceInStrings(QStringLiteral("ITEMS"), items);
        arguments.replaceInStrings(QStringLiteral("FILLERS"), fillers);
        // The stand-in writes down its arguments, one a line, makes the folder's program and
        // says what the real one says.
        const QString companion = scratch->filePath(QStringLiteral("veltran-companion"));
        // "$2" is the folder, as "new" comes first. One line goes to standard error and one to
        // standard output, to show that the form displays both. The folder's program is made even
        // with status 1, so only the exit status can keep the study from being started.
        WriteProgram(companion,
                     QByteArray("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"")
                         + scratch->filePath(QStringLiteral("arguments")).toLocal8Bit()
                         + "\"\nmkdir -p \"$2\"\nprintf '#!/bin/sh\\ntouch started\\n' > "
                           "\"$2/veltran\"\nchmod 755 \"$2/veltran\"\n"
                         + "echo 'Line 51 of testitems.txt: too many' >&2\n"
                         + "echo 'A run can go through.'\nexit " + QByteArray::number(status)
                         + "\n");

        NewStudyDialog dialog(companion);
        dialog.show();
        QVERIFY(!dialog.make->isEnabled());
        QTest::keyClicks(dialog.folder, folder);
        QTest::keyClicks(dialog.items, items);
        QVERIFY2(!dialog.make->isEnabled(), "the fillers are not given yet");
        QTest::keyClicks(dialog.fillers, fillers);
        QTest::keyClicks(dialog.voice, voice);
        QVERIFY(dialog.make->isEnabled());
        QTest::mouseClick(dialog.make, Qt::LeftButton);
        // The enabled button is the sign that the companion has finished. This works only if the
        // click has already turned it off; otherwise the wait would end at once.
        QVERIFY(QTest::qWaitFor([&] { return dialog.make->isEnabled(); }, 10000));

        // The script ends each argument with a line feed, so the split leaves an empty piece at
        // the end, which is skipped.
        QCOMPARE(QString::fromLocal8Bit(ReadFile(scratch->filePath(QStringLiteral("arguments"))))
                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 arguments);
        const QString said = dialog.said->toPlainText();
        QVERIFY2(said.contains(QStringLiteral("A run can go through.")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("Line 51 of testitems.txt")), qPrintable(said));
        QCOMPARE(dialog.start->isEnabled(), status == 0);
        // The refused row ends here, with the start button off.
        if (status != 0)
            return;
        QTest::mouseClick(dialog.start, Qt::LeftButton);
        // The program touches "started" without a path, so the file appears here only if the
        // program was started with the study folder as its working folder.
        QVERIFY(Appears(QDir(folder).filePath(QStringLiteral("started"))));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void aCompanionThatCannotBeStartedIsSaid()
    {
        // The folder "nowhere" is never made, so the process fails to start at all, which is a
        // different path from a companion that runs and returns a non-zero status.
        NewStudyDialog dialog(scratch->filePath(QStringLiteral("nowhere/veltran-companion")));
        dialog.folder->setText(QStringLiteral("a"));
        dialog.items->setText(QStringLiteral("b"));
        dialog.fillers->setText(QStringLiteral("c"));
        QTest::mouseClick(dialog.make, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return dialog.said->toPlainText().contains(QStringLiteral("could not be started"));
            },
            10000));
        QVERIFY(!dialog.start->isEnabled());
        // The form must be usable again after the failure, for another try.
        QVERIFY(dialog.make->isEnabled());
    }

    // A study starts from a folder that holds a program; any other folder is told.
    void startsOnlyAProgramFolder_data()
    {
        QTest::addColumn<QByteArray>("program"); // empty: none
        QTest::addColumn<bool>("executable");
        QTest::addColumn<QString>("problem");
        QTest::newRow("a program folder")
            << QByteArray("#!/bin/sh\ntouch started\n") << true << QString();
        QTest::newRow("no program")
            << QByteArray() << false << QStringLiteral("holds no program veltran");
        QTest::newRow("a program that cannot run")
            << QByteArray("#!/bin/sh\ntouch started\n") << false
            << QStringLiteral("is not an executable file");
    }
    void startsOnlyAProgramFolder()
    {
        QFETCH(QByteArray, program);
        QFETCH(bool, executable);
        QFETCH(QString, problem);
        const QString folder = scratch->filePath(QStringLiteral("a study"));
        QVERIFY(QDir().mkpath(folder));
        if (!program.isEmpty()) {
            WriteProgram(folder + QStringLiteral("/veltran"), program);
            // Leaves the script in place but without the right to execute, to tell this case from
            // a missing program.
            if (!executable)
                QFile::setPermissions(folder + QStringLiteral("/veltran"), QFile::ReadOwner);
        }
        // Returns the problem as text; an empty string means that the study was started.
        const QString said = StartStudy(folder);
        if (problem.isEmpty()) {
            QCOMPARE(said, QString());
            QVERIFY(Appears(folder + QStringLiteral("/started")));
        } else {
            QVERIFY2(said.contains(problem), qPrintable(said));
            // A file that must not appear cannot be waited for, so a program started by mistake
            // gets 200 ms to leave its trace.
            QTest::qWait(200);
            QVERIFY(!QFile::exists(folder + QStringLiteral("/started")));
        }
    }

private:
    std::unique_ptr<QTemporaryDir> scratch;
};

QTEST_MAIN(NewStudyDialogTest)
#include "NewStudyDialogTest.moc"
