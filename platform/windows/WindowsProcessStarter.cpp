#include "platform/windows/WindowsProcessStarter.h"

#include "platform/windows/CommandLine.h"
#include "platform/windows/WideText.h"
#include "platform/windows/Win32.h"

bool WindowsProcessStarter::startDetached(const std::string &program,
                                          const std::vector<std::string> &arguments)
{
    // A NUL would silently cut a path or an argument short: such a start is refused.
    if (program.empty() || program.find('\0') != std::string::npos)
        return false;
    const std::wstring file = WidePath(program);
    std::vector<std::wstring> words {file};
    for (const std::string &argument : arguments) {
        if (argument.find('\0') != std::string::npos)
            return false;
        words.push_back(WideProgramText(argument));
    }
    std::wstring line = CommandLineOf(words);

    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWMINIMIZED;
    PROCESS_INFORMATION started {};
    // The program is the file at that path (lpApplicationName), never one found on PATH.
    if (!CreateProcessW(file.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started))
        return false;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}
