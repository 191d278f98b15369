// Stands in for a folder's experiment program in the tests of veltran-companion upgrade: a real
// program file, so that a running one is found by the file it runs. With --version it tells the
// version it was built with; otherwise it says "running" and waits until it is ended.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("veltran %s\n", FAKE_PROGRAM_VERSION);
        return 0;
    }
    std::printf("running\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
