#include "FakeStation.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(StartUp, ShowsTheWelcomeTextCentred)
{
    FakeStation s;
    s.form->OnLoad();
    EXPECT_EQ(s.form->Phase, "calibrate");
    EXPECT_EQ(s.lblInstructions.shown,
              "Thank you for participating in this experiment.\r\n\r\n"
              "Please click the Next button to begin.");
    EXPECT_EQ(s.lblInstructions.shown.size(), 89u);
    EXPECT_EQ(s.lblInstructions.alignment, Alignment::Centre);
}

namespace {
const char *const ScriptWordNames[]
    = {"poik", "bzarshk", "kip", "fim", "psoop", "toing", "lvog", "lem", "gzah", "toip", "vegr"};

// A station whose lists hold words of their own, so that a list word's sound is not also one of
// the program's own words.
void OwnWords(FakeStation &s)
{
    s.Put("testitems.txt", "plin\tpnin\tonset pn\t1\r\n");
    s.Put("fillers.txt", "mabe\tfiller a\t2\r\n");
}
} // namespace

// A word whose sound cannot be played would be shown and recorded as if it had been heard: the
// run does not begin, the message names every such word, and Results.txt is not touched.
TEST(StartUp, AWordWithoutAPlayableSoundEndsStartUpBeforeResultsTxt)
{
    const struct
    {
        const char *name;
        void (*arrange)(FakeStation &);
        std::vector<std::string> told;
    } cases[] = {
        {"a violating form without its sound",
         [](FakeStation &s) { s.files.errors["/lab/pnin.wav"] = {53}; },
         {"the violating form of test item 1 \"pnin\": pnin.wav is missing", "/lab",
          "shown but not heard", "veltran-companion check"}},
        {"the reference word without its sound",
         [](FakeStation &s) { s.files.errors["/lab/poik.wav"] = {53}; },
         {"the reference word \"poik\": poik.wav is missing"}},
        {"a filler's sound that is a text file",
         [](FakeStation &s) { s.Put("mabe.wav", "mabe\r\n"); },
         {"filler 1 \"mabe\": mabe.wav is not a sound: not a RIFF/WAVE sound file"}},
        {"a sound that may not be read",
         [](FakeStation &s) { s.files.errors["/lab/plin.wav"] = {70}; },
         {"the control form of test item 1 \"plin\": plin.wav cannot be read (permissions?)"}},
        {"no sound at all",
         [](FakeStation &s) { s.files.soundsPresent = false; },
         {"14 words of this run have no sound", "\"pnin\": pnin.wav is missing", "and 2 more"}},
    };
    for (const bool resultsExist : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (resultsExist ? ", Results.txt there" : ""));
            FakeStation s;
            OwnWords(s);
            const std::string results = " 12\tError\t2:05:07 PM\t12/20/2004\t 1 \tblank\r\n";
            if (resultsExist)
                s.Put("Results.txt", results);
            c.arrange(s);
            Form1 &f = *s.form;
            f.OnLoad();
            ASSERT_EQ(s.messageBox.shown.size(), 1u);
            for (const std::string &piece : c.told)
                EXPECT_NE(s.messageBox.shown[0].find(piece), std::string::npos)
                    << "\"" << piece << "\" in: " << s.messageBox.shown[0];
            EXPECT_TRUE(f.HasEnded());
            EXPECT_NE(s.window.exitStatus, 0);
            EXPECT_NE(f.Phase, "calibrate");
            for (const auto &[path, contents] : s.files.disk)
                EXPECT_NE(path.rfind("/lab/Backup", 0), 0u) << path;
            if (resultsExist)
                EXPECT_EQ(s.files.disk["/lab/Results.txt"], results);
            else
                EXPECT_EQ(s.files.disk.count("/lab/Results.txt"), 0u);
            EXPECT_TRUE(s.files.open.empty());
        }
    }
}

TEST(StartUp, ARunWithEverySoundThereGoesOn)
{
    FakeStation s;
    OwnWords(s);
    s.files.soundsPresent = false;
    for (const char *word : ScriptWordNames)
        s.Put(std::string(word) + ".wav", ShortSound());
    for (const char *word : {"plin", "pnin", "mabe"})
        s.Put(std::string(word) + ".wav", ShortSound());
    s.form->OnLoad();
    EXPECT_TRUE(s.messageBox.shown.empty()) << s.messageBox.shown[0];
    EXPECT_FALSE(s.form->HasEnded());
    EXPECT_EQ(s.form->Phase, "calibrate");
    EXPECT_EQ(s.form->SubjectNumber, 1);
    EXPECT_EQ(s.files.disk.count("/lab/Results.txt"), 1u);
}

// A word whose sound path would leave the folder is never played; the program says so each time
// it comes (PlaySound), so start-up does not look for its sound.
TEST(StartUp, AWordThatIsNeverPlayedIsLeftToItsOwnMessage)
{
    FakeStation s;
    s.Put("testitems.txt", "plin\tpnin\tonset pn\t1\r\n");
    s.Put("fillers.txt", "../mabe\tfiller a\t2\r\n");
    s.files.soundsPresent = false;
    for (const char *word : ScriptWordNames)
        s.Put(std::string(word) + ".wav", ShortSound());
    for (const char *word : {"plin", "pnin"})
        s.Put(std::string(word) + ".wav", ShortSound());
    s.form->OnLoad();
    EXPECT_TRUE(s.messageBox.shown.empty()) << s.messageBox.shown[0];
    EXPECT_EQ(s.form->Phase, "calibrate");
}

// A word too long for any file name cannot have a sound; the message shows its start only.
TEST(StartUp, AWordTooLongForASoundIsToldByItsStart)
{
    FakeStation s;
    OwnWords(s);
    const std::string word(1 << 20, 'm');
    s.Put("fillers.txt", word + "\tfiller a\t2\r\n");
    s.files.errors["/lab/" + word + ".wav"] = {75};
    s.form->OnLoad();
    ASSERT_EQ(s.messageBox.shown.size(), 1u);
    EXPECT_LT(s.messageBox.shown[0].size(), 1000u);
    EXPECT_NE(s.messageBox.shown[0].find("filler 1 \"" + std::string(40, 'm') + "...\": "),
              std::string::npos)
        << s.messageBox.shown[0];
    EXPECT_TRUE(s.form->HasEnded());
}
