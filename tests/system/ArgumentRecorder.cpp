// Started by the process starter's tests. Writes to the file named by its first argument every
// further argument, each ended by a NUL, then a line "fds:" with the open file descriptors it
// was given beyond the standard three. With RECORD_PROCESSORS_AFTER_MS set it waits that long, then
// adds " cpus:" and the processors it may run on. The file appears whole (written aside, then
// renamed).

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sched.h>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    std::string record;
    for (int i = 2; i < argc; ++i) {
        record += argv[i];
        record += '\0';
    }
    record += "fds:";
    if (DIR *fds = opendir("/proc/self/fd")) {
        const int own = dirfd(fds);
        while (const dirent *entry = readdir(fds)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd > 2 && fd != own)
                record += " " + std::to_string(fd);
        }
        closedir(fds);
    }
    if (const char *wait = std::getenv("RECORD_PROCESSORS_AFTER_MS")) {
        usleep(static_cast<useconds_t>(std::atoi(wait)) * 1000);
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        record += " cpus:";
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &allowed))
                    record += " " + std::to_string(cpu);
    }
    const std::string target = argv[1];
    const std::string aside = target + ".part";
    std::FILE *out = std::fopen(aside.c_str(), "wb");
    if (!out)
        return 1;
    std::fwrite(record.data(), 1, record.size(), out);
    if (std::fclose(out) != 0)
        return 1;
    return std::rename(aside.c_str(), target.c_str()) == 0 ? 0 : 1;
}
