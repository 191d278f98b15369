#include "platform/windows/StayingPlayer.h"

#include "platform/windows/WideText.h"
#include "platform/windows/WindowsProcessStarter.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {
// How long a player whose standard input was closed may take to end before it is stopped.
constexpr DWORD EndingMilliseconds = 2000;
// What the player says beyond this is not kept.
constexpr std::size_t LongestSaid = 65536;

// How often the player's output is looked at while it says nothing.
constexpr DWORD LookMilliseconds = 20;

// The lines the player writes, read one at a time. The end of its output is not waited for: a
// program the player started may hold the pipe open after the player has ended (Wine gives the
// desktop process it starts for the first program with a window that program's standard error),
// so the output is read as far as it goes, and once the player has ended, to its end.
class LineReader
{
public:
    LineReader(HANDLE from, HANDLE player)
        : from(from)
        , player(player)
    {
    }
    // The next line, without its line end; false once the player has ended and all it said has
    // been read.
    bool Next(std::string &line)
    {
        for (;;) {
            const std::size_t end = buffer.find('\n');
            if (end != std::string::npos) {
                line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return true;
            }
            DWORD waiting = 0;
            const bool open = PeekNamedPipe(from, nullptr, 0, nullptr, &waiting, nullptr);
            if (open && waiting > 0) {
                char chunk[4096];
                DWORD got = 0;
                if (ReadFile(from, chunk, std::min<DWORD>(waiting, sizeof chunk), &got, nullptr)
                    && got > 0) {
                    buffer.append(chunk, got);
                    continue;
                }
            }
            if (!open || ended) {
                if (buffer.empty())
                    return false;
                line.swap(buffer);
                buffer.clear();
                return true;
            }
            // Once the player has ended, what it wrote is all in the pipe: one more look reads it.
            ended = WaitForSingleObject(player, LookMilliseconds) == WAIT_OBJECT_0;
        }
    }

private:
    HANDLE from;
    HANDLE player;
    bool ended = false;
    std::string buffer;
};

bool IsAnswer(const std::string &line)
{
    return line.rfind("first-samples-ns=", 0) == 0;
}

int StatusOf(const std::string &answer)
{
    const std::size_t at = answer.rfind(" status=");
    return at == std::string::npos ? 1 : std::atoi(answer.c_str() + at + 8);
}

void Keep(std::string &said, const std::string &line)
{
    if (said.size() < LongestSaid)
        said += Windows1252FromWide(WideFromUtf8(line)) + "\n";
}

int ExitStatusOf(HANDLE process)
{
    WaitForSingleObject(process, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process, &status);
    return static_cast<int>(status);
}
} // namespace

struct StayingPlayer::Running
{
    SpokenProcess process;
    LineReader lines {process.output, process.process};
    std::thread reader;
    std::mutex lock;
    // The tags of the sounds sent and not yet answered, in order.
    std::deque<std::string> pending;
    bool ended = false;
    bool closing = false;

    explicit Running(SpokenProcess started)
        : process(started)
    {
    }
    ~Running()
    {
        if (reader.joinable())
            reader.join();
        for (HANDLE handle : {process.input, process.output, process.process})
            if (handle)
                CloseHandle(handle);
    }

    // Reads the player's answers until its output ends, then tells how it ended.
    void Read(const WhenAnswered &whenAnswered)
    {
        std::string said;
        std::string line;
        while (lines.Next(line)) {
            if (line == "ready")
                continue;
            if (!IsAnswer(line)) {
                Keep(said, line);
                continue;
            }
            Answer answer;
            {
                std::lock_guard<std::mutex> hold(lock);
                if (!pending.empty()) {
                    answer.tag = pending.front();
                    pending.pop_front();
                }
                if (closing)
                    return;
            }
            answer.ending = {StatusOf(line), said};
            said.clear();
            whenAnswered(answer);
        }
        const int status = ExitStatusOf(process.process);
        std::deque<std::string> unanswered;
        {
            std::lock_guard<std::mutex> hold(lock);
            ended = true;
            unanswered.swap(pending);
            if (closing)
                return;
        }
        if (unanswered.empty())
            whenAnswered({std::nullopt, {status, said}, true});
        for (const std::string &tag : unanswered) {
            whenAnswered({tag, {status, said}, true});
            said.clear();
        }
    }

    bool HasEnded()
    {
        std::lock_guard<std::mutex> hold(lock);
        return ended;
    }
};

StayingPlayer::StayingPlayer(std::string program, WhenAnswered whenAnswered)
    : program(std::move(program))
    , whenAnswered(std::move(whenAnswered))
    , job(CreateJobObjectW(nullptr, nullptr))
{
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
}

StayingPlayer::~StayingPlayer()
{
    if (running) {
        {
            std::lock_guard<std::mutex> hold(running->lock);
            running->closing = true;
        }
        CloseHandle(running->process.input);
        running->process.input = nullptr;
        if (WaitForSingleObject(running->process.process, EndingMilliseconds) != WAIT_OBJECT_0)
            TerminateProcess(running->process.process, 1);
        running.reset();
    }
    if (job)
        CloseHandle(job);
}

std::optional<ProcessStarter::Ending> StayingPlayer::Start()
{
    if (running && !running->HasEnded())
        return ProcessStarter::Ending {};
    running.reset();
    const std::optional<SpokenProcess> started = StartSpoken(program, {"/stay"}, job);
    if (!started)
        return std::nullopt;
    auto ready = std::make_unique<Running>(*started);
    std::string said;
    std::string line;
    while (ready->lines.Next(line)) {
        if (line == "ready") {
            Running *r = ready.get();
            try {
                r->reader = std::thread([r, this] { r->Read(whenAnswered); });
            } catch (const std::system_error &) {
                return ProcessStarter::Ending {1, "mplay32.exe: no thread to spare for it\n"};
            }
            running = std::move(ready);
            return ProcessStarter::Ending {};
        }
        Keep(said, line);
    }
    return ProcessStarter::Ending {ExitStatusOf(ready->process.process), said};
}

std::unique_ptr<StayingPlayer::Running> StayingPlayer::Launch()
{
    const std::optional<SpokenProcess> started = StartSpoken(program, {"/stay"}, job);
    if (!started)
        return nullptr;
    auto launched = std::make_unique<Running>(*started);
    Running *r = launched.get();
    try {
        r->reader = std::thread([r, this] { r->Read(whenAnswered); });
    } catch (const std::system_error &) {
        TerminateProcess(r->process.process, 1);
        return nullptr;
    }
    return launched;
}

bool StayingPlayer::Play(const std::string &soundPath, const std::string &tag)
{
    if (soundPath.empty() || soundPath.find_first_of(std::string("\0\r\n", 3)) != std::string::npos)
        return false;
    const std::string line = Utf8FromWide(WidePath(soundPath)) + "\n";
    // A player that has ended (or ends now) is started anew, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!running || running->HasEnded()) {
            running.reset();
            running = Launch();
            if (!running)
                return false;
        }
        {
            std::lock_guard<std::mutex> hold(running->lock);
            if (running->ended)
                continue;
            running->pending.push_back(tag);
        }
        // A player that ends meanwhile answers for the sound as it ends.
        std::size_t done = 0;
        while (done < line.size()) {
            DWORD wrote = 0;
            if (!WriteFile(running->process.input, line.data() + done,
                           static_cast<DWORD>(line.size() - done), &wrote, nullptr)
                || wrote == 0)
                break;
            done += wrote;
        }
        return true;
    }
    return false;
}

DWORD StayingPlayer::ProcessId() const
{
    if (!running || running->HasEnded())
        return 0;
    return running->process.id;
}
