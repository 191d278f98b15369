/*
 * Passes the arguments, without the program's name, to RunCompanion, and tells it whether standard
 * error is a terminal.
 */
#include "Command.h"

#include <unistd.h>

int main(int argc, char **argv)
{
    return RunCompanion(std::vector<std::string>(argv + 1, argv + argc),
                        ::isatty(STDERR_FILENO) == 1);
}
