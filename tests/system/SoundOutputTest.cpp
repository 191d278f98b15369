// The sound output as a station meets it, with the real player, the real process start and the
// program folder's real files: where no output opens, start-up says what the player tried and
// ends before Results.txt is touched; a player that fails during the run is said at once; where
// ALSA's default device opens, the run starts as before.

#include "FakeSound.h"
#include "FakeStation.h"
#include "SystemTestSupport.h"

#include "platform/PosixFiles.h"
#include "platform/PosixProcessStarter.h"
#include "scripts/ScriptWords.h"
#include "stimuli/SoundFiles.h"

#ifdef VELTRAN_SOUND_SERVER
#include "SoundServer.h"
#endif

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <utility>
#include <vector>

namespace {
bool Holds(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// A program folder with the real player, every sound of a run and two ALSA configurations: one
// whose default device is the null device, one whose default names a card that is not there.
struct SoundStation
{
    TempFolder folder;
    FakeStation s;
    PosixFiles files;
    PosixProcessStarter processes;
    std::unique_ptr<Form1> form;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;

    SoundStation()
    {
        std::filesystem::copy_file(MPLAY32, folder.path("mplay32.exe"));
        WriteWholeFile(folder.path("testitems.txt"), "toip\ttoing\tlvog\t2.5\r\n");
        WriteWholeFile(folder.path("fillers.txt"), "vegr\tlem\t4\r\n");
        for (const ScriptWord &word : ScriptWords)
            WriteWholeFile(folder.path(std::string(word.word) + ".wav"), ShortSound());
        WriteWholeFile(folder.path("nocard.conf"), "pcm.!default { type hw card 7 }\n");
        WriteWholeFile(folder.path("null.conf"), "pcm.!default { type null }\n");
        std::filesystem::create_directory(folder.path("run"));
        // No server of the user's session: the test says which server, if any, there is.
        set("XDG_RUNTIME_DIR", folder.path("run"));
        set("PULSE_SERVER", std::nullopt);
        form = std::make_unique<Form1>(TestingStation {
            s.window, s.lblPresentWord, s.Picture1, s.txtNumberBox, s.cmdNext, s.lblInstructions,
            s.cmdExit, s.messageBox, s.clock, files, processes, s.random});
        form->ProgramFolder = folder.folder;
    }
    ~SoundStation()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    // Sets (or with nothing, removes) a variable of the environment the player gets.
    void set(const std::string &name, const std::optional<std::string> &value)
    {
        const char *before = std::getenv(name.c_str());
        saved.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    // Waits, as the window's loop does, until a player has ended, and has it told.
    bool awaitEnding()
    {
        pollfd watched {processes.EndingsDescriptor(), POLLIN, 0};
        if (poll(&watched, 1, 10000) != 1)
            return false;
        processes.DeliverEndings();
        return true;
    }
    bool resultsTouched() const { return std::filesystem::exists(folder.path("Results.txt")); }
    SoundStation(const SoundStation &) = delete;
    SoundStation &operator=(const SoundStation &) = delete;
};
} // namespace

TEST(SoundOutput, NoSoundServerAndNoCardEndTheStartBeforeResultsTxt)
{
    const struct
    {
        const char *name;
        std::optional<std::string> server;
        const char *found;
    } cases[] = {
        {"no server runs", std::nullopt, "no sound server runs here"},
        {"the server named is not there", "unix:/nonexistent/veltran-no-server",
         "the sound server cannot be reached"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SoundStation t;
        t.set("PULSE_SERVER", c.server);
        t.set("ALSA_CONFIG_PATH", t.folder.path("nocard.conf"));
        t.form->OnLoad();
        EXPECT_TRUE(t.form->HasEnded());
        EXPECT_NE(t.form->ExitStatus(), 0);
        ASSERT_EQ(t.s.messageBox.shown.size(), 1u);
        const std::string &message = t.s.messageBox.shown[0];
        EXPECT_TRUE(Holds(message, "No sound can be played on this computer")) << message;
        EXPECT_TRUE(Holds(message, c.found)) << message;
        EXPECT_TRUE(Holds(message, "ALSA's default audio device \"default\"")) << message;
        EXPECT_FALSE(t.resultsTouched());
        EXPECT_NE(t.form->Phase, "calibrate");
    }
}

TEST(SoundOutput, AWorkingOutputStartsTheRunAsBefore)
{
    SoundStation t;
    t.set("ALSA_CONFIG_PATH", t.folder.path("null.conf"));
    t.form->OnLoad();
    ASSERT_FALSE(t.form->HasEnded()) << t.s.messageBox.shown.at(0);
    EXPECT_TRUE(t.s.messageBox.shown.empty());
    EXPECT_EQ(t.form->Phase, "calibrate");
    EXPECT_EQ(t.form->SubjectNumber, 1);
    EXPECT_TRUE(t.resultsTouched());
    // A word played to the device ends well, and nothing is said.
    t.form->PlaySound("poik");
    ASSERT_TRUE(t.awaitEnding());
    EXPECT_TRUE(t.s.messageBox.shown.empty());
}

// A player that cannot play once the run is under way (here ALSA's default device no longer
// opens) is told in a message box as soon as it has ended; the run goes on.
TEST(SoundOutput, APlayerThatFailsDuringTheRunIsSaidAtOnce)
{
    SoundStation t;
    t.set("ALSA_CONFIG_PATH", t.folder.path("null.conf"));
    t.form->OnLoad();
    ASSERT_FALSE(t.form->HasEnded()) << t.s.messageBox.shown.at(0);
    t.set("ALSA_CONFIG_PATH", t.folder.path("nocard.conf"));
    t.form->PlaySound("kip");
    ASSERT_TRUE(t.awaitEnding());
    ASSERT_EQ(t.s.messageBox.shown.size(), 1u);
    const std::string &message = t.s.messageBox.shown[0];
    EXPECT_TRUE(Holds(message, "The sound kip.wav could not be played")) << message;
    EXPECT_TRUE(Holds(message, "ALSA's default audio device")) << message;
    EXPECT_TRUE(Holds(message, "The program will continue running.")) << message;
    EXPECT_FALSE(t.form->HasEnded());
}

#ifdef VELTRAN_SOUND_SERVER
TEST(SoundOutput, ASoundServerThatGoesAwayDuringTheRunIsSaidAtOnce)
{
    SoundStation t;
    auto server = std::make_unique<SoundServer>(t.folder.path("pulse"));
    std::string error;
    if (!server->start(error))
        GTEST_SKIP() << "no PulseAudio to play through: " << error;
    for (const auto &[name, value] : server->clientEnvironment())
        t.set(name, value);
    // Without the server no output opens: ALSA's default device names a card that is not there.
    t.set("ALSA_CONFIG_PATH", t.folder.path("nocard.conf"));
    t.form->OnLoad();
    ASSERT_FALSE(t.form->HasEnded()) << t.s.messageBox.shown.at(0);
    t.form->PlaySound("poik");
    ASSERT_TRUE(t.awaitEnding());
    EXPECT_TRUE(t.s.messageBox.shown.empty()) << t.s.messageBox.shown.at(0);

    server.reset();
    t.form->PlaySound("kip");
    ASSERT_TRUE(t.awaitEnding());
    ASSERT_EQ(t.s.messageBox.shown.size(), 1u);
    const std::string &message = t.s.messageBox.shown[0];
    EXPECT_TRUE(Holds(message, "The sound kip.wav could not be played")) << message;
    EXPECT_TRUE(Holds(message, "the sound server")) << message;
    EXPECT_TRUE(Holds(message, "ALSA's default audio device")) << message;
    EXPECT_FALSE(t.form->HasEnded());
}
#endif
