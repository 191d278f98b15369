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
        s.put("testitems.txt", "plin\tpnin\tonset pn\t1\r\n");
        s.put("fillers.txt", "mabe\tfiller a\t5\r\n");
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
