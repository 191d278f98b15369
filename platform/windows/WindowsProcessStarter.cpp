/*
 * Start makes the process for all three ways of running a program, and they differ in who waits
 * for it. A detached start lets go of the process at once, and Run waits on the caller's thread. A
 * watched start leaves the wait to a thread, which queues the ending under the lock and posts a
 * message if a window is set. DeliverEndings empties that queue and makes the calls on its own
 * caller's thread. The queue is held by shared pointer, so a thread still waiting can use it after
 * the starter is gone.
 */
#include "platform/windows/WindowsProcessStarter.h"

#include "platform/windows/CommandLine.h"
#include "platform/windows/WideText.h"

#include <thread>

namespace {
// A started program and the pipe of its standard output and error, when it has one.
struct Started
{
    // Nothing here closes the handles by itself: whoever receives a Started must close them. A
    // null output means no pipe was made.
    HANDLE process = nullptr;
    HANDLE output = nullptr;
};

bool HoldsNul(const std::string &text)
{
    return text.find('\0') != std::string::npos;
}

// Starts the program; with gathered, its standard output and error go to a pipe of this program.
std::optional<Started> Start(const std::string &program, const std::vector<std::string> &arguments,
                             bool gathered)
{
    // A NUL would silently cut a path or an argument short: such a start is refused.
    if (program.empty() || HoldsNul(program))
        return std::nullopt;
    const std::wstring file = WidePath(program);
    // The first word of a command line is by custom the program itself, so the arguments follow
    // it.
    std::vector<std::wstring> words {file};
    for (const std::string &argument : arguments) {
        if (HoldsNul(argument))
            return std::nullopt;
        // WidePath would turn an argument such as "/play" into "\play".
        words.push_back(WideProgramText(argument));
    }
    // Not const, because CreateProcessW may write into the command line it is given.
    std::wstring line = CommandLineOf(words);

    STARTUPINFOEXW startup {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_SHOWMINIMIZED;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    std::vector<char> attributeRoom;
    DWORD flags = 0;
    if (gathered) {
        SECURITY_ATTRIBUTES inherited {sizeof inherited, nullptr, TRUE};
        if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0))
            return std::nullopt;
        // Both ends were created inheritable; the reading end is this program's alone.
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = nullptr;
        startup.StartupInfo.hStdOutput = writeEnd;
        startup.StartupInfo.hStdError = writeEnd;
        // The pipe is the one handle the program inherits, whatever else is inheritable now.
        SIZE_T size = 0;
        // This first call is expected to fail: it only reports how much room a list of one
        // attribute takes.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributeRoom.resize(size);
        auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeRoom.data());
        if (InitializeProcThreadAttributeList(list, 1, 0, &size)
            && UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &writeEnd,
                                         sizeof writeEnd, nullptr, nullptr)) {
            startup.lpAttributeList = list;
            flags |= EXTENDED_STARTUPINFO_PRESENT;
        }
    }
    PROCESS_INFORMATION started {};
    // The program is the file at that path (lpApplicationName), never one found on PATH.
    const BOOL made
        = CreateProcessW(file.c_str(), line.data(), nullptr, nullptr, gathered ? TRUE : FALSE,
                         flags, nullptr, nullptr, &startup.StartupInfo, &started);
    if (startup.lpAttributeList)
        DeleteProcThreadAttributeList(startup.lpAttributeList);
    // The pipe reports its end only when no writing handle is left, so with this copy open
    // WaitForEnd would read for ever.
    if (writeEnd)
        CloseHandle(writeEnd);
    if (!made) {
        if (readEnd)
            CloseHandle(readEnd);
        return std::nullopt;
    }
    // Closing the thread's handle does not touch the running program; the process handle passes to
    // the caller.
    CloseHandle(started.hThread);
    return Started {started.hProcess, readEnd};
}

// Reads what the program says until it ends, and how it ended.
ProcessStarter::Ending WaitForEnd(const Started &started)
{
    ProcessStarter::Ending ending;
    if (started.output) {
        char buffer[4096];
        DWORD got = 0;
        // Reading goes on after the text is full, or the program would block on a full pipe and
        // never end. The size is tested before a block is added, so 65535 bytes can still grow by
        // 4096 to 69631.
        while (ReadFile(started.output, buffer, sizeof buffer, &got, nullptr) && got > 0)
            if (ending.said.size() < 65536)
                ending.said.append(buffer, got);
        CloseHandle(started.output);
    }
    // A program may close its output long before it ends, so the end of the pipe is not enough.
    WaitForSingleObject(started.process, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(started.process, &status);
    CloseHandle(started.process);
    // Codes above the range of int turn negative: 0xC0000005 becomes -1073741819.
    ending.status = static_cast<int>(status);
    return ending;
}
} // namespace

WindowsProcessStarter::WindowsProcessStarter()
    : endings(std::make_shared<Endings>())
{
}

// True says that the process was made, not that it did its work.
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
        // The thread is detached and nobody joins it, so it captures copies and its own share of
        // the queue, and never this.
        std::thread([started = *started, whenEnded = std::move(whenEnded), to = endings] {
            Ending ending = WaitForEnd(started);
            std::lock_guard<std::mutex> hold(to->lock);
            to->ended.emplace_back(whenEnded, std::move(ending));
            if (to->window)
                PostMessageW(to->window, to->message, 0, 0);
        }).detach();
    } catch (const std::system_error &) {
        // No thread to spare: the program runs on unwatched.
        CloseHandle(started->output);
        CloseHandle(started->process);
    }
    // Also true when no thread could be made; whenEnded is then never called.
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

// Endings queued before this call are not announced afterwards; they wait for the next
// DeliverEndings.
void WindowsProcessStarter::AnnounceTo(HWND window, UINT message)
{
    std::lock_guard<std::mutex> hold(endings->lock);
    endings->window = window;
    endings->message = message;
}

void WindowsProcessStarter::DeliverEndings()
{
    std::deque<std::pair<WhenEnded, Ending>> ended;
    {
        // The queue is taken whole under the lock and the calls are made without it, so a callback
        // may start another watched program and waiting threads are not held up. One call can
        // deliver several endings, and the messages left over then find an empty queue.
        std::lock_guard<std::mutex> hold(endings->lock);
        ended.swap(endings->ended);
    }
    for (const auto &[whenEnded, ending] : ended)
        whenEnded(ending);
}
