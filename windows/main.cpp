// The experiment program for Windows PCs: the window and the station's services of this system,
// wired together. The program folder is the folder that holds this program; every file of a run
// lies there.

#include "control/Form1.h"
#include "platform/windows/WideText.h"
#include "platform/windows/Win32.h"
#include "platform/windows/WindowsClock.h"
#include "platform/windows/WindowsFiles.h"
#include "platform/windows/WindowsProcessStarter.h"
#include "platform/windows/WindowsRandomSource.h"
#include "windows/StationMessageBox.h"
#include "windows/StationWindow.h"

#include <commctrl.h>
#include <string>

namespace {
std::string ProgramFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length
            = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return ".";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return Utf8FromWide(path.substr(0, path.find_last_of(L"\\/")));
}
} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // The window is laid out in twips at the screen's real resolution, not scaled up as a bitmap.
    SetProcessDPIAware();
    INITCOMMONCONTROLSEX controls {sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    StationWindow window;
    StationMessageBox messageBox(window.Handle());
    WindowsClock clock;
    WindowsFiles files;
    WindowsProcessStarter processes;
    WindowsRandomSource random;

    Form1 form(window.Station(messageBox, clock, files, processes, random));
    form.ProgramFolder = ProgramFolder();
    window.Attach(form);
    // A player that fails once it runs is told between two events.
    processes.AnnounceTo(window.Handle(), StationWindow::EndingsMessage);
    window.onEndings = [&processes] { processes.DeliverEndings(); };

    // Start-up before the window is first shown; a start that ended (its failure already told)
    // never shows it.
    form.OnLoad();
    if (form.HasEnded())
        return form.ExitStatus();
    window.Show();

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return form.ExitStatus();
}
