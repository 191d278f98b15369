#pragma once

#include "platform/windows/WideText.h"
#include "platform/windows/Win32.h"

#include <string>

// A fresh folder of its own in the system's temporary folder, whose name holds letters beyond
// ASCII (as a lab member's "C:\Users\Jörg\Études" does); removed with all it holds at the end.
struct WindowsTempFolder
{
    WindowsTempFolder()
    {
        wchar_t base[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, base);
        wide = std::wstring(base) + L"veltran J\u00f6rg \u00c9tudes \u041e\u043f\u044b\u0442 "
            + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++made);
        CreateDirectoryW(wide.c_str(), nullptr);
        path = Utf8FromWide(wide);
    }
    ~WindowsTempFolder() { RemoveAll(wide); }
    WindowsTempFolder(const WindowsTempFolder &) = delete;
    WindowsTempFolder &operator=(const WindowsTempFolder &) = delete;

    // The full path of a name in the folder, as the program forms it: UTF-8 folder, "/", name.
    std::string operator/(const std::string &name) const { return path + "/" + name; }

    static void RemoveAll(const std::wstring &folder)
    {
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring inside = folder + L"\\" + name;
                SetFileAttributesW(inside.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveAll(inside);
                else
                    DeleteFileW(inside.c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(folder.c_str());
    }

    std::wstring wide;
    std::string path;
    static inline int made = 0;
};
