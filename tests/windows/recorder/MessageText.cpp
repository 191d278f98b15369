// Prints the text of every message box open on the desktop whose caption is the given one, a
// line each (UTF-8, line breaks as "\n"); ends with status 1 when there is none:
//   message_text.exe CAPTION

#include <cstdio>
#include <string>
#include <windows.h>

namespace {
struct Search
{
    const wchar_t *caption;
    int found = 0;
};

std::string Utf8(const std::wstring &text)
{
    const int size
        = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), size, nullptr, nullptr);
    narrow.resize(narrow.size() - 1);
    return narrow;
}

BOOL CALLBACK OnChild(HWND child, LPARAM)
{
    wchar_t type[64];
    GetClassNameW(child, type, 64);
    if (lstrcmpiW(type, L"Static") != 0)
        return TRUE;
    wchar_t text[2048];
    if (GetWindowTextW(child, text, 2048) > 0) {
        std::string line;
        for (const char c : Utf8(text))
            line += c == '\r' ? std::string() : c == '\n' ? std::string("\\n") : std::string(1, c);
        std::printf("%s\n", line.c_str());
    }
    return TRUE;
}

BOOL CALLBACK OnWindow(HWND window, LPARAM search)
{
    auto *s = reinterpret_cast<Search *>(search);
    wchar_t caption[256];
    wchar_t type[64];
    GetWindowTextW(window, caption, 256);
    GetClassNameW(window, type, 64);
    if (lstrcmpW(caption, s->caption) == 0 && lstrcmpW(type, L"#32770") == 0
        && IsWindowVisible(window)) {
        ++s->found;
        EnumChildWindows(window, OnChild, 0);
    }
    return TRUE;
}
} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2)
        return 2;
    Search search {argv[1]};
    EnumWindows(OnWindow, reinterpret_cast<LPARAM>(&search));
    return search.found > 0 ? 0 : 1;
}
