// Holds a file open as another program would (a spreadsheet keeping Results.txt open), until a
// second file appears:
//   file_holder.exe FILE none|read RELEASE
// "none" shares nothing with other programs, "read" lets them read but not write. Prints "held"
// once the file is held; ends with status 1 when it cannot be.

#include <cstdio>
#include <windows.h>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 4)
        return 2;
    const DWORD sharing = lstrcmpW(argv[2], L"read") == 0 ? FILE_SHARE_READ : 0;
    const HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    std::printf("held\n");
    std::fflush(stdout);
    while (GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES)
        Sleep(20);
    CloseHandle(file);
    return 0;
}
