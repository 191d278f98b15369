// Started by the process starter's tests on Windows. Writes to the file named by its first
// argument every further argument in UTF-8 as the C runtime took the command line apart, each
// ended by a NUL. The file appears whole (written aside, then renamed).

#include <cstdio>
#include <string>
#include <windows.h>

int wmain(int argc, wchar_t **argv)
{
    if (argc < 2)
        return 2;
    std::string record;
    for (int i = 2; i < argc; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string word(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, word.data(), size, nullptr, nullptr);
        record += word; // its NUL included
    }
    const std::wstring aside = std::wstring(argv[1]) + L".part";
    FILE *out = _wfopen(aside.c_str(), L"wb");
    if (out == nullptr)
        return 1;
    std::fwrite(record.data(), 1, record.size(), out);
    std::fclose(out);
    return MoveFileExW(aside.c_str(), argv[1], MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
