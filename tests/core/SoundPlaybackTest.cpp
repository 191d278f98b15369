#include "FakeStation.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
struct SoundPlayback : ::testing::Test
{
    FakeStation s;
    Form1 &f = *s.form;

    void putWordLists()
    {
        s.Put("testitems.txt", "plin\tpnin\tonset pn\t1\r\n");
        s.Put("fillers.txt", "mabe\tfiller a\t5\r\n");
    }

    using Arguments = std::vector<std::string>;
};

const std::string PlayError(const std::string &word)
{
    return "An error has occurred in trying to play the sound " + word
        + ".wav.  The program will continue running.";
}
} // namespace

TEST_F(SoundPlayback, PlaysTheWordsFileFromTheProgramFolderAndTimesTheRequest)
{
    s.clock.now = 1234.5;
    f.PlaySound("poik");
    ASSERT_EQ(s.processes.starts.size(), 1u);
    EXPECT_EQ(s.processes.starts[0].program, "/lab/mplay32.exe");
    EXPECT_EQ(s.processes.starts[0].arguments, (Arguments {"/play", "/close", "/lab/poik.wav"}));
    EXPECT_DOUBLE_EQ(f.OnsetTime, 1234.5);
    EXPECT_TRUE(s.messageBox.shown.empty());

    // A second word while the first still plays starts a second player.
    f.PlaySound("kip");
    ASSERT_EQ(s.processes.starts.size(), 2u);
    EXPECT_EQ(s.processes.starts[1].arguments.back(), "/lab/kip.wav");
}

TEST_F(SoundPlayback, AWordWithBlanksIsOneFileArgument)
{
    f.PlaySound("green  tea");
    ASSERT_EQ(s.processes.starts.size(), 1u);
    EXPECT_EQ(s.processes.starts[0].arguments,
              (Arguments {"/play", "/close", "/lab/green  tea.wav"}));
}

TEST_F(SoundPlayback, TheOnsetIsTakenBeforeThePlayerIsStarted)
{
    // Starting the player takes time; the onset must not include it.
    s.processes.onStart = [this] { s.clock.advance(0.25); };
    s.clock.now = 500;
    f.PlaySound("poik");
    EXPECT_DOUBLE_EQ(f.OnsetTime, 500);
    EXPECT_DOUBLE_EQ(s.clock.now, 500.25);
}

TEST_F(SoundPlayback, APlayerThatCannotBeStartedIsReportedAndTheRunGoesOn)
{
    s.processes.succeed = false;
    s.clock.now = 42;
    f.PlaySound("poik");
    EXPECT_EQ(s.messageBox.shown, std::vector<std::string> {PlayError("poik")});
    EXPECT_DOUBLE_EQ(f.OnsetTime, 42);
    EXPECT_FALSE(f.HasEnded());
}

TEST_F(SoundPlayback, AWordThatWouldLeaveTheProgramFolderIsNotPlayed)
{
    const std::vector<std::string> words
        = {"../x", "a/b", "a\\b", "..", ".", "/etc/passwd", "\\x", std::string("poik\0x", 6)};
    for (const std::string &word : words) {
        SCOPED_TRACE(word);
        FakeStation fresh;
        fresh.clock.now = 77;
        fresh.form->PlaySound(word);
        EXPECT_TRUE(fresh.processes.starts.empty());
        EXPECT_EQ(fresh.messageBox.shown, std::vector<std::string> {PlayError(word)});
        EXPECT_DOUBLE_EQ(fresh.form->OnsetTime, 77);
        EXPECT_FALSE(fresh.form->HasEnded());
    }
}

TEST_F(SoundPlayback, WordsThatOnlyLookOddArePlayed)
{
    // Dots inside a word and names of other programs stay file names in the program folder.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a..b", "/lab/a..b.wav"},
        {"...", "/lab/....wav"},
        {"-rf", "/lab/-rf.wav"},
        {"$(reboot)", "/lab/$(reboot).wav"},
        {"it's \"x\"", "/lab/it's \"x\".wav"},
    };
    for (const auto &[word, path] : cases) {
        SCOPED_TRACE(word);
        FakeStation fresh;
        fresh.form->PlaySound(word);
        ASSERT_EQ(fresh.processes.starts.size(), 1u);
        EXPECT_EQ(fresh.processes.starts[0].arguments, (Arguments {"/play", "/close", path}));
        EXPECT_TRUE(fresh.messageBox.shown.empty());
    }
}

TEST_F(SoundPlayback, WaitOfOneSecondEndsJustAfterOneSecondAndSleeps)
{
    // The clock moves only while the wait sleeps: a wait that spun would never end.
    const double before = s.clock.now;
    f.WaitABit(1);
    EXPECT_GT(s.clock.now - before, 1.0);
    EXPECT_LT(s.clock.now - before, 1.01);
    EXPECT_GT(s.clock.slept, 1.0);
    EXPECT_TRUE(s.messageBox.shown.empty());
    EXPECT_TRUE(s.processes.starts.empty());
}

TEST_F(SoundPlayback, WaitOfExactlyItsTimeGoesOnWaiting)
{
    // Every reading moves the clock by one second: the second reading is exactly one second
    // after the first, which is not yet more than one second.
    s.clock.stepPerRead = 1;
    f.WaitABit(1);
    EXPECT_GT(s.clock.slept, 0);
}

TEST_F(SoundPlayback, WaitOfNothingEndsAsSoonAsTheClockMoves)
{
    // A clock that moved since the call: no sleep at all.
    s.clock.stepPerRead = 1e-6;
    f.WaitABit(0);
    EXPECT_EQ(s.clock.slept, 0);

    // A clock that stands still: one short sleep.
    FakeStation still;
    const double before = still.clock.now;
    still.form->WaitABit(0);
    EXPECT_GT(still.clock.now, before);
    EXPECT_LT(still.clock.now - before, 0.001);
}

TEST_F(SoundPlayback, StartUpStartsThePlayerWithoutArguments)
{
    putWordLists();
    f.OnLoad();
    ASSERT_FALSE(s.processes.starts.empty());
    EXPECT_EQ(s.processes.starts[0].program, "/lab/mplay32.exe");
    EXPECT_TRUE(s.processes.starts[0].arguments.empty());
    EXPECT_FALSE(f.HasEnded());
}

TEST_F(SoundPlayback, StartUpWithoutAPlayerStopsWithAMessageAndWritesNothing)
{
    putWordLists();
    s.processes.succeed = false;
    f.OnLoad();
    EXPECT_TRUE(f.HasEnded());
    EXPECT_NE(f.ExitStatus(), 0);
    ASSERT_EQ(s.messageBox.shown.size(), 1u);
    const std::string &message = s.messageBox.shown[0];
    EXPECT_NE(message.find("mplay32.exe"), std::string::npos) << message;
    EXPECT_NE(message.find("/lab"), std::string::npos) << message;
    // Start-up went no further: no word list was read and no results file touched.
    EXPECT_EQ(s.processes.starts.size(), 1u);
    EXPECT_EQ(f.Phase, "");
    EXPECT_EQ(f.TestItemCount, 0);
    EXPECT_EQ(s.files.disk.size(), 2u) << "a results file or backup was made";
}

// At start-up the player is run once without a sound and waited for: one that finds no sound
// output ends the start, with what it said, before Results.txt is touched.
TEST(SoundOutputAtStartUp, APlayerThatOpensNoOutputEndsTheStartBeforeResultsTxt)
{
    FakeStation s;
    s.files.disk["/lab/Results.txt"] = " 4\tError\r\n";
    s.processes.ending = {1,
                          "mplay32.exe: no sound server runs here\n"
                          "mplay32.exe: cannot open ALSA's default audio device \"default\"\n"};
    s.form->OnLoad();
    EXPECT_TRUE(s.form->HasEnded());
    EXPECT_NE(s.window.exitStatus, 0);
    ASSERT_EQ(s.messageBox.shown.size(), 1u);
    EXPECT_EQ(s.messageBox.shown[0],
              "No sound can be played on this computer, so every word would be shown but not "
              "heard.  The sound player mplay32.exe tried the sound server and then ALSA's "
              "default audio device, and could open neither:\r\n\r\n"
              "mplay32.exe: no sound server runs here\r\n"
              "mplay32.exe: cannot open ALSA's default audio device \"default\"\r\n\r\n"
              "Start the sound server or connect the sound card, then start the program again "
              "(veltran-companion check tries the sound as the program does).  The program will "
              "end.");
    ASSERT_EQ(s.processes.starts.size(), 1u);
    EXPECT_EQ(s.processes.starts[0].program, "/lab/mplay32.exe");
    EXPECT_TRUE(s.processes.starts[0].arguments.empty());
    // Nothing of Results.txt was touched: no backup, no opening, no record.
    EXPECT_EQ(s.files.disk.size(), 3u);
    EXPECT_EQ(s.files.disk["/lab/Results.txt"], " 4\tError\r\n");
    EXPECT_TRUE(s.files.open.empty());
    EXPECT_EQ(s.form->SubjectNumber, 0);
}

TEST(SoundOutputAtStartUp, APlayerThatSaysNothingIsToldByItsStatus)
{
    FakeStation s;
    s.processes.ending = {139, ""};
    s.form->OnLoad();
    ASSERT_EQ(s.messageBox.shown.size(), 1u);
    EXPECT_NE(s.messageBox.shown[0].find("mplay32.exe ended with the status 139 and said nothing."),
              std::string::npos)
        << s.messageBox.shown[0];
    EXPECT_TRUE(s.form->HasEnded());
}

// A player that fails once it runs is told as soon as it has ended; the run goes on. A player
// that ends well, or one that ends after the program did, says nothing.
TEST_F(SoundPlayback, APlayerThatFailsAfterItStartedIsToldAtOnce)
{
    f.OnLoad();
    ASSERT_FALSE(f.HasEnded());
    f.PlaySound("poik");
    f.PlaySound("kip");
    ASSERT_EQ(s.processes.starts.size(), 3u);
    s.processes.end(1, {0, ""});
    EXPECT_TRUE(s.messageBox.shown.empty());
    s.processes.end(2,
                    {1,
                     "mplay32.exe: the sound server stopped taking samples: Connection "
                     "terminated\n"});
    EXPECT_EQ(s.messageBox.shown,
              std::vector<std::string> {
                  "The sound kip.wav could not be played, so the word was shown but not "
                  "heard:\r\n\r\nmplay32.exe: the sound server stopped taking samples: "
                  "Connection terminated\r\n\r\nThe program will continue running."});
    EXPECT_FALSE(f.HasEnded());

    f.PlaySound("fim");
    f.OnExitClick();
    s.processes.end(3, {1, "mplay32.exe: cannot open ALSA's default audio device\n"});
    EXPECT_EQ(s.messageBox.shown.size(), 1u);
}

// Told while a step still waits in its message box, the failure comes after that step.
TEST_F(SoundPlayback, APlayerFailureDuringAStepIsToldAfterIt)
{
    f.OnLoad();
    f.PlaySound("poik");
    std::vector<std::string> order;
    s.messageBox.onShow = [&](const std::string &text) {
        order.push_back(text.substr(0, 12));
        if (order.size() == 1)
            s.processes.end(1, {1, "mplay32.exe: gone\n"});
    };
    f.Phase = "calibrate";
    f.CalibrationMode = "number";
    f.StepNumber = 7;
    s.txtNumberBox.shown = "";
    f.OnNextClick();
    EXPECT_EQ(order, (std::vector<std::string> {"Please try a", "The sound po"}));
}
