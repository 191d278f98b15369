#include "platform/windows/WindowsProcessStarter.h"

#include "platform/windows/CommandLine.h"
#include "platform/windows/WideText.h"

#include <algorithm>
#include <thread>

namespace {
// A started program and the pipe of its standard output and error, when it has one.
struct Started
{
    HANDLE process = nullptr;
    HANDLE output = nullptr;
    HANDLE input = nullptr;
    DWORD id = 0;
};

bool HoldsNul(const std::string &text)
{
    return text.find('\0') != std::string::npos;
}

// Starts the program; with gathered, its standard output and error go to a pipe of this program,
// and with spoken its standard input comes from one. A program started into a job is put into it
// before it runs at all.
std::optional<Started> Start(const std::string &program, const std::vector<std::string> &arguments,
                             bool gathered, bool spoken = false, HANDLE job = nullptr)
{
    // A NUL would silently cut a path or an argument short: such a start is refused.
    if (program.empty() || HoldsNul(program))
        return std::nullopt;
    const std::wstring file = WidePath(program);
    std::vector<std::wstring> words {file};
    for (const std::string &argument : arguments) {
        if (HoldsNul(argument))
            return std::nullopt;
        words.push_back(WideProgramText(argument));
    }
    std::wstring line = CommandLineOf(words);

    STARTUPINFOEXW startup {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_SHOWMINIMIZED;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    HANDLE inputRead = nullptr;
    HANDLE inputWrite = nullptr;
    auto closeAll = [&] {
        for (HANDLE handle : {readEnd, writeEnd, inputRead, inputWrite})
            if (handle)
                CloseHandle(handle);
    };
    std::vector<HANDLE> inherited;
    std::vector<char> attributeRoom;
    DWORD flags = job ? CREATE_SUSPENDED : 0;
    if (gathered || spoken) {
        SECURITY_ATTRIBUTES inheritable {sizeof inheritable, nullptr, TRUE};
        if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
            closeAll();
            return std::nullopt;
        }
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        inherited.push_back(writeEnd);
        if (spoken) {
            if (!CreatePipe(&inputRead, &inputWrite, &inheritable, 0)) {
                closeAll();
                return std::nullopt;
            }
            SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
            inherited.push_back(inputRead);
        }
        startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = inputRead;
        startup.StartupInfo.hStdOutput = writeEnd;
        startup.StartupInfo.hStdError = writeEnd;
        // The pipes are the only handles the program inherits, whatever else is inheritable now.
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributeRoom.resize(size);
        auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeRoom.data());
        if (InitializeProcThreadAttributeList(list, 1, 0, &size)
            && UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                         inherited.data(), inherited.size() * sizeof(HANDLE),
                                         nullptr, nullptr)) {
            startup.lpAttributeList = list;
            flags |= EXTENDED_STARTUPINFO_PRESENT;
        }
    }
    PROCESS_INFORMATION started {};
    // The program is the file at that path (lpApplicationName), never one found on PATH.
    const BOOL made = CreateProcessW(file.c_str(), line.data(), nullptr, nullptr,
                                     inherited.empty() ? FALSE : TRUE, flags, nullptr, nullptr,
                                     &startup.StartupInfo, &started);
    if (startup.lpAttributeList)
        DeleteProcThreadAttributeList(startup.lpAttributeList);
    // This program keeps only its own ends of the pipes.
    if (writeEnd)
        CloseHandle(writeEnd);
    if (inputRead)
        CloseHandle(inputRead);
    writeEnd = inputRead = nullptr;
    if (!made) {
        closeAll();
        return std::nullopt;
    }
    if (job) {
        // Where the job cannot take it (a job this program runs in that takes no other, as on
        // Windows 7), the program runs on outside one.
        AssignProcessToJobObject(job, started.hProcess);
        ResumeThread(started.hThread);
    }
    CloseHandle(started.hThread);
    return Started {started.hProcess, readEnd, inputWrite, started.dwProcessId};
}

// How often a program's output is looked at while it says nothing.
constexpr DWORD LookMilliseconds = 20;

// Reads what the program says until it ends, and how it ended. The end of its output is not
// waited for: a program it started may hold the pipe open after it has ended (Wine gives the
// desktop process it starts for the first program with a window that program's standard error),
// so the output is read as far as it goes, and once the program has ended, to its end.
ProcessStarter::Ending WaitForEnd(const Started &started)
{
    ProcessStarter::Ending ending;
    if (started.output) {
        bool ended = false;
        for (;;) {
            DWORD waiting = 0;
            const bool open = PeekNamedPipe(started.output, nullptr, 0, nullptr, &waiting, nullptr);
            if (open && waiting > 0) {
                char buffer[4096];
                DWORD got = 0;
                if (ReadFile(started.output, buffer, std::min<DWORD>(waiting, sizeof buffer), &got,
                             nullptr)
                    && got > 0) {
                    if (ending.said.size() < 65536)
                        ending.said.append(buffer, got);
                    continue;
                }
            }
            if (!open || ended)
                break;
            // Once the program has ended, what it wrote is all in the pipe: one more look reads it.
            ended = WaitForSingleObject(started.process, LookMilliseconds) == WAIT_OBJECT_0;
        }
        CloseHandle(started.output);
    }
    WaitForSingleObject(started.process, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(started.process, &status);
    CloseHandle(started.process);
    ending.status = static_cast<int>(status);
    return ending;
}

void AnnounceEnding(WindowsProcessStarter::Endings &to, const ProcessStarter::WhenEnded &whenEnded,
                    ProcessStarter::Ending ending)
{
    std::lock_guard<std::mutex> hold(to.lock);
    to.ended.emplace_back(whenEnded, std::move(ending));
    if (to.window)
        PostMessageW(to.window, to.message, 0, 0);
}
} // namespace

std::optional<SpokenProcess> StartSpoken(const std::string &program,
                                         const std::vector<std::string> &arguments, HANDLE job)
{
    const std::optional<Started> started = Start(program, arguments, true, true, job);
    if (!started)
        return std::nullopt;
    return SpokenProcess {started->process, started->input, started->output, started->id};
}

WindowsProcessStarter::WindowsProcessStarter()
    : endings(std::make_shared<Endings>())
{
}

bool WindowsProcessStarter::StartDetached(const std::string &program,
                                          const std::vector<std::string> &arguments)
{
    const std::optional<Started> started = Start(program, arguments, false);
    if (!started)
        return false;
    CloseHandle(started->process);
    return true;
}

bool WindowsProcessStarter::StartWatched(const std::string &program,
                                         const std::vector<std::string> &arguments,
                                         WhenEnded whenEnded)
{
    const std::optional<Started> started = Start(program, arguments, true);
    if (!started)
        return false;
    try {
        std::thread([started = *started, whenEnded = std::move(whenEnded), to = endings] {
            AnnounceEnding(*to, whenEnded, WaitForEnd(started));
        }).detach();
    } catch (const std::system_error &) {
        // No thread to spare: the program runs on unwatched.
        CloseHandle(started->output);
        CloseHandle(started->process);
    }
    return true;
}

std::optional<ProcessStarter::Ending>
WindowsProcessStarter::Run(const std::string &program, const std::vector<std::string> &arguments)
{
    const std::optional<Started> started = Start(program, arguments, true);
    if (!started)
        return std::nullopt;
    return WaitForEnd(*started);
}

void WindowsProcessStarter::AnnounceTo(HWND window, UINT message)
{
    std::lock_guard<std::mutex> hold(endings->lock);
    endings->window = window;
    endings->message = message;
}

void WindowsProcessStarter::Announce(WhenEnded whenEnded, Ending ending)
{
    AnnounceEnding(*endings, whenEnded, std::move(ending));
}

void WindowsProcessStarter::DeliverEndings()
{
    std::deque<std::pair<WhenEnded, Ending>> ended;
    {
        std::lock_guard<std::mutex> hold(endings->lock);
        ended.swap(endings->ended);
    }
    for (const auto &[whenEnded, ending] : ended)
        whenEnded(ending);
}
