#include "Command.h"

#include "platform/windows/WideText.h"
#include "platform/windows/Win32.h"

#include <io.h>

// The arguments come in UTF-16 and are handed on in UTF-8; what the command prints is UTF-8 too,
// and the console is told so.
int wmain(int argc, wchar_t **argv)
{
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(Utf8FromWide(argv[i]));
    return RunCompanion(args, _isatty(_fileno(stderr)) != 0);
}
