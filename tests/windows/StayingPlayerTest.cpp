#include "platform/windows/StayingPlayer.h"

#include "FakeStation.h"
#include "WindowsTempFolder.h"

#include "platform/windows/WideText.h"
#include "platform/windows/Win32.h"
#include "platform/windows/WindowsFiles.h"
#include "platform/windows/WindowsProcessStarter.h"
#include "windows/StationSound.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <tlhelp32.h>
#include <vector>

// The player that stays running from start-up on (mplay32.exe /stay) and the Windows station's
// sound output over it: words played one after the other through one process, words it cannot
// play, a player that ends during the run, and a program killed with its player running. The
// players play to ALSA's null device (see CMakeLists.txt). Waits are bounded only so that a player
// that never answers fails the test instead of hanging it.

namespace {
const std::string Player = VELTRAN_BINARY_DIR "/mplay32.exe";
const std::string Helpers = VELTRAN_TEST_HELPERS_DIR;
constexpr DWORD LongestWaitMs = 60000;

std::string LittleEndian(std::uint32_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i) & 0xFF);
    return out;
}

// A 16-bit PCM sound of so many frames of silence.
std::string Wave(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames)
{
    const std::uint32_t align = 2u * channels;
    const std::string format = LittleEndian(1, 2) + LittleEndian(channels, 2)
        + LittleEndian(rate, 4) + LittleEndian(rate * align, 4) + LittleEndian(align, 2)
        + LittleEndian(16, 2);
    const std::string chunks = "fmt " + LittleEndian(16, 4) + format + "data"
        + LittleEndian(frames * align, 4) + std::string(frames * align, '\0');
    return "RIFF" + LittleEndian(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "WAVE"
        + chunks;
}

void Put(const std::string &path, const std::string &contents)
{
    WindowsFiles files;
    ASSERT_EQ(files.OpenForAppend(1, path, true), 0) << path;
    ASSERT_EQ(files.Write(1, contents), 0);
    files.CloseAll();
}

// The answers of a staying player, as its thread hands them over.
struct Answers
{
    std::mutex lock;
    std::condition_variable came;
    std::deque<StayingPlayer::Answer> answers;

    StayingPlayer::WhenAnswered Taker()
    {
        return [this](const StayingPlayer::Answer &answer) {
            std::lock_guard<std::mutex> hold(lock);
            answers.push_back(answer);
            came.notify_all();
        };
    }
    // The next answer; a failed test when none comes.
    StayingPlayer::Answer Next()
    {
        std::unique_lock<std::mutex> hold(lock);
        const bool answered = came.wait_for(hold, std::chrono::milliseconds(LongestWaitMs),
                                            [this] { return !answers.empty(); });
        if (!answered) {
            ADD_FAILURE() << "the player did not answer";
            return {};
        }
        StayingPlayer::Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

bool IsRunning(DWORD id)
{
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (!process)
        return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

// The id of a running mplay32.exe that the process started, or 0.
DWORD PlayerStartedBy(DWORD parent)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry {};
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
         more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == parent && _wcsicmp(entry.szExeFile, L"mplay32.exe") == 0
            && IsRunning(entry.th32ProcessID))
            found = entry.th32ProcessID;
    CloseHandle(snapshot);
    return found;
}

void Kill(DWORD id, UINT status)
{
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, status);
    WaitForSingleObject(process, LongestWaitMs);
    CloseHandle(process);
}

std::vector<std::string> ReportLines(const std::string &path)
{
    WindowsFiles files;
    std::string contents;
    files.ReadAll(path, contents);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = contents.find('\n', at)) != std::string::npos;
         at = end + 1)
        lines.push_back(contents.substr(at, end - at));
    return lines;
}

// The player's timing report goes to a file of the test's while it lives.
struct ReportFile
{
    explicit ReportFile(const std::string &path)
        : path(path)
    {
        SetEnvironmentVariableW(L"MPLAY32_REPORT_FILE", WidePath(path).c_str());
    }
    ~ReportFile() { SetEnvironmentVariableW(L"MPLAY32_REPORT_FILE", nullptr); }
    std::string path;
};
} // namespace

// Words of two formats, one with blanks, a "+" and a letter beyond ASCII (in the lists' code
// page, as the program names its sounds), in a folder named beyond ASCII: each is played and
// answered in turn by the one player started at the beginning, which goes on running.
TEST(StayingPlayer, PlaysWordAfterWordThroughOneProcess)
{
    WindowsTempFolder folder;
    const std::string words[] = {"poik", "green  tea+caf\xE9", "stereo", "poik"};
    Put(folder / "poik.wav", Wave(22050, 1, 300));
    Put(folder / "green  tea+caf\xE9.wav", Wave(22050, 1, 300));
    Put(folder / "stereo.wav", Wave(44100, 2, 300));
    ReportFile report(folder / "report.txt");
    DeleteFileW(WidePath(report.path).c_str());
    Answers answers;
    StayingPlayer player(Player, answers.Taker());
    const auto ready = player.Start();
    ASSERT_TRUE(ready);
    ASSERT_EQ(ready->status, 0) << ready->said;
    const DWORD started = player.ProcessId();
    ASSERT_NE(started, 0u);
    for (const std::string &word : words) {
        SCOPED_TRACE(word);
        ASSERT_TRUE(player.Play(folder / (word + ".wav"), word));
        const StayingPlayer::Answer answer = answers.Next();
        EXPECT_EQ(answer.tag, word);
        EXPECT_EQ(answer.ending.status, 0) << answer.ending.said;
        EXPECT_EQ(answer.ending.said, "");
        EXPECT_FALSE(answer.playerEnded);
        EXPECT_EQ(player.ProcessId(), started);
    }
    EXPECT_TRUE(IsRunning(started));
    // Every word was read whole and handed to the device.
    const std::vector<std::string> lines = ReportLines(report.path);
    std::string all;
    for (const std::string &line : lines)
        all += line + "\n";
    ASSERT_EQ(lines.size(), 4u) << all;
    for (const std::string &line : lines) {
        EXPECT_EQ(line.rfind("first-samples-ns=", 0), 0u) << line;
        EXPECT_EQ(line.find("first-samples-ns=-1"), std::string::npos) << line;
        EXPECT_NE(line.find(" frames=300 status=0"), std::string::npos) << line;
    }
    // A word asked for while the one before may still sound (it is stopped then): both are
    // answered, in the order asked.
    ASSERT_TRUE(player.Play(folder / "stereo.wav", "first"));
    ASSERT_TRUE(player.Play(folder / "poik.wav", "second"));
    for (const char *tag : {"first", "second"}) {
        const StayingPlayer::Answer answer = answers.Next();
        EXPECT_EQ(answer.tag, tag);
        EXPECT_EQ(answer.ending.status, 0) << answer.ending.said;
    }
    EXPECT_EQ(player.ProcessId(), started);
}

// A word whose sound is missing, or not a sound, is answered with what the player found; the
// player goes on and plays the next. A path that cannot be sent on a line is refused.
TEST(StayingPlayer, TellsWhatItCannotPlayAndGoesOn)
{
    WindowsTempFolder folder;
    Put(folder / "poik.wav", Wave(22050, 1, 100));
    Put(folder / "not a sound.wav", "RIFX this is no wave file at all");
    Answers answers;
    StayingPlayer player(Player, answers.Taker());
    ASSERT_TRUE(player.Start());
    const DWORD started = player.ProcessId();
    const struct
    {
        const char *word;
        const char *said;
    } cases[] = {
        {"gr\xFCne  Kiste", "gr\xFCne  Kiste.wav is missing or not a sound it can play\n"},
        {"not a sound", "not a sound.wav is missing or not a sound it can play\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        ASSERT_TRUE(player.Play(folder / (std::string(c.word) + ".wav"), c.word));
        const StayingPlayer::Answer answer = answers.Next();
        EXPECT_EQ(answer.tag, c.word);
        EXPECT_EQ(answer.ending.status, 1);
        EXPECT_FALSE(answer.playerEnded);
        EXPECT_EQ(answer.ending.said.rfind("mplay32.exe: ", 0), 0u) << answer.ending.said;
        const std::string said = c.said;
        ASSERT_GE(answer.ending.said.size(), said.size());
        EXPECT_EQ(answer.ending.said.substr(answer.ending.said.size() - said.size()), said);

        ASSERT_TRUE(player.Play(folder / "poik.wav", "poik"));
        EXPECT_EQ(answers.Next().ending.status, 0);
        EXPECT_EQ(player.ProcessId(), started);
    }
    for (const std::string word :
         {std::string("two\nlines"), std::string("cr\r"), std::string("nul\0x", 5)})
        EXPECT_FALSE(player.Play(folder / (word + ".wav"), word));
    EXPECT_EQ(player.ProcessId(), started);
}

// A player that ends between two words is told, with its status; the next word starts a new one.
// One that ends before it has answered for a word is told for that word, with what it said.
TEST(StayingPlayer, APlayerThatEndsIsToldAndStartedAnew)
{
    WindowsTempFolder folder;
    Put(folder / "poik.wav", Wave(22050, 1, 100));
    Answers answers;
    StayingPlayer player(Player, answers.Taker());
    ASSERT_TRUE(player.Start());
    const DWORD first = player.ProcessId();
    Kill(first, 9);
    StayingPlayer::Answer ended = answers.Next();
    EXPECT_TRUE(ended.playerEnded);
    EXPECT_FALSE(ended.tag.has_value());
    EXPECT_EQ(ended.ending.status, 9);
    EXPECT_EQ(player.ProcessId(), 0u);

    ASSERT_TRUE(player.Play(folder / "poik.wav", "poik"));
    const StayingPlayer::Answer again = answers.Next();
    EXPECT_EQ(again.tag, "poik");
    EXPECT_EQ(again.ending.status, 0) << again.ending.said;
    EXPECT_NE(player.ProcessId(), 0u);
    EXPECT_NE(player.ProcessId(), first);

    StayingPlayer dying(Helpers + "/stand_in_player.exe", answers.Taker());
    ASSERT_TRUE(dying.Start());
    ASSERT_TRUE(dying.Play(folder / "kip.wav", "kip"));
    ended = answers.Next();
    EXPECT_EQ(ended.tag, "kip");
    EXPECT_TRUE(ended.playerEnded);
    EXPECT_EQ(ended.ending.status, 3);
    EXPECT_EQ(ended.ending.said, "mplay32.exe: the audio device went away\n");
}

// A program killed while its player runs leaves no player behind, even one that has stopped
// listening to it (and so does not see its standard input end).
TEST(StayingPlayer, EndsWithTheProgramThatStartedIt)
{
    SetEnvironmentVariableW(L"VELTRAN_STAND_IN", L"deaf");
    const auto owner
        = StartSpoken(Helpers + "/player_owner.exe", {Helpers + "/stand_in_player.exe"}, nullptr);
    SetEnvironmentVariableW(L"VELTRAN_STAND_IN", nullptr);
    ASSERT_TRUE(owner);
    std::string said;
    char buffer[64];
    DWORD got = 0;
    while (said.find('\n') == std::string::npos
           && ReadFile(owner->output, buffer, sizeof buffer, &got, nullptr) && got > 0)
        said.append(buffer, got);
    ASSERT_NE(said.find_first_of("0123456789"), std::string::npos) << "the owner said: " << said;
    const DWORD playerId = static_cast<DWORD>(std::stoul(said));
    const HANDLE player = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, playerId);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(WaitForSingleObject(player, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    TerminateProcess(owner->process, 9);
    const bool ended = WaitForSingleObject(player, LongestWaitMs) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended) << "the player outlived the program that started it";
    if (!ended)
        TerminateProcess(player, 1);
    CloseHandle(player);
    for (HANDLE handle : {owner->process, owner->input, owner->output})
        CloseHandle(handle);
}

// The station's sound output says what the program says of a player started for every word: no
// output at start-up ends the start with what the player found and what to do on Windows; a word
// it could not play, and a player that ended, are told between two events, and the run goes on.
TEST(StationSound, TellsThePlayersFailuresAsTheProgramDoes)
{
    WindowsTempFolder folder;
    ASSERT_TRUE(
        CopyFileW(WidePath(Player).c_str(), WidePath(folder / "mplay32.exe").c_str(), FALSE));
    FakeStation s;
    WindowsProcessStarter processes;
    StationSound sound(processes);
    TestingStation station = s.station;
    station.sound = &sound;
    Form1 form(station);
    form.ProgramFolder = folder.path;
    EXPECT_EQ(sound.Ready(form), "");
    // Waits until the station has been told so many messages.
    auto told = [&](std::size_t count) {
        for (DWORD waited = 0; s.messageBox.shown.size() < count && waited < LongestWaitMs;
             waited += 10) {
            processes.DeliverEndings();
            Sleep(10);
        }
        return s.messageBox.shown.size() >= count;
    };

    double onset = 12.5;
    ASSERT_TRUE(sound.Play(form, "m\xE4he", onset));
    EXPECT_EQ(onset, 12.5);
    ASSERT_TRUE(told(1));
    const std::string notHeard = "The sound m\xE4he.wav could not be played, so the word was shown "
                                 "but not heard:\r\n\r\nmplay32.exe: ";
    const std::string &first = s.messageBox.shown[0];
    EXPECT_EQ(first.rfind(notHeard, 0), 0u) << first;
    const std::string tail = "\\m\xE4he.wav is missing or not a sound it can play\r\n\r\n"
                             "The program will continue running.";
    ASSERT_GE(first.size(), tail.size());
    EXPECT_EQ(first.substr(first.size() - tail.size()), tail) << first;

    // The player is ended from outside, between two words; the next word is played by a new one.
    const DWORD id = PlayerStartedBy(GetCurrentProcessId());
    ASSERT_NE(id, 0u);
    Kill(id, 9);
    ASSERT_TRUE(told(2));
    EXPECT_EQ(s.messageBox.shown[1],
              "The sound player mplay32.exe ended during the run:\r\n\r\nmplay32.exe ended with "
              "the status 9 and said nothing.\r\n\r\nIt is started again for the next word.  The "
              "program will continue running.");
    Put(folder / "poik.wav", Wave(22050, 1, 100));
    ASSERT_TRUE(sound.Play(form, "poik", onset));
    const DWORD again = PlayerStartedBy(GetCurrentProcessId());
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, id);
    EXPECT_FALSE(form.HasEnded());
}

TEST(StationSound, AStartWithoutSoundSaysWhatThePlayerTriedOnWindows)
{
    WindowsTempFolder folder;
    FakeStation s;
    WindowsProcessStarter processes;
    TestingStation station = s.station;
    Form1 form(station);
    form.ProgramFolder = folder.path;
    {
        StationSound sound(processes);
        EXPECT_EQ(sound.Ready(form),
                  "The sound player mplay32.exe could not be started from the program folder "
                      + folder.path + " (" + folder.path
                      + "/mplay32.exe is missing or cannot be run). The program will end.");
    }
    ASSERT_TRUE(CopyFileW(WidePath(Helpers + "/stand_in_player.exe").c_str(),
                          WidePath(folder / "mplay32.exe").c_str(), FALSE));
    SetEnvironmentVariableW(L"VELTRAN_STAND_IN", L"no-device");
    StationSound sound(processes);
    EXPECT_EQ(sound.Ready(form),
              "No sound can be played on this computer, so every word would be shown but not "
              "heard.  The sound player mplay32.exe tried the Windows audio output (the default "
              "playback device) and could not open it:\r\n\r\nmplay32.exe: no audio device can "
              "be opened (waveOut error 2, 0 devices)\r\n\r\nConnect the loudspeakers or "
              "headphones, choose a default playback device under Sound in the Control Panel and "
              "see that the Windows Audio service runs, then start the program again "
              "(veltran-companion check tries the sound as the program does).  The program will "
              "end.");
    SetEnvironmentVariableW(L"VELTRAN_STAND_IN", nullptr);
}
