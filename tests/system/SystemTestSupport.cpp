/*
 * Runs a program as a child process for the system tests and gives them scratch files to work
 * with. RunToEnd builds the child's environment and argument arrays, starts it with standard error
 * tied to a pipe, drains the pipe, and only then collects the exit status. A TempFolder must
 * outlive the programs using its files, since its destructor deletes them.
 */
#include "SystemTestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {
std::string MakeFolder()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/veltran-system-XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern holds the folder's real name only once
    // this succeeds.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}
} // namespace

TempFolder::TempFolder()
    : folder(MakeFolder())
{
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::string ReadWholeFile(const std::string &path)
{
    // A file that cannot be opened reads as empty.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void WriteWholeFile(const std::string &path, const std::string &contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

Finished RunToEnd(const std::string &program, const std::vector<std::string> &arguments,
                  const std::map<std::string, std::string> &environment)
{
    std::vector<std::string> variables;
    for (char **v = environ; *v; ++v) {
        const std::string variable = *v;
        // An inherited variable the caller also sets is dropped: with LANG=C inherited and LANG=de
        // given, the child gets only LANG=de.
        if (!environment.count(variable.substr(0, variable.find('='))))
            variables.push_back(variable);
    }
    for (const auto &[name, value] : environment)
        variables.push_back(name + "=" + value);
    // These pointers refer to the strings' own storage, so variables must be complete by now and
    // stay unchanged until the spawn.
    std::vector<char *> envp;
    for (std::string &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    std::vector<std::string> words = arguments;
    words.insert(words.begin(), program);
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int errors[2];
    if (pipe(errors) != 0)
        throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    posix_spawn_file_actions_addclose(&actions, errors[0]);
    pid_t child = 0;
    const int failed
        = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or read would never return 0 and the
    // loop would not finish.
    close(errors[1]);
    Finished finished;
    if (failed != 0) {
        close(errors[0]);
        finished.standardError = "cannot start " + program;
        return finished;
    }
    // Read before waiting: a child that fills the pipe blocks until it is emptied, so waiting
    // first could hang both.
    char buffer[4096];
    for (ssize_t got; (got = read(errors[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        finished.standardError.append(buffer, static_cast<size_t>(got));
    }
    close(errors[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (WIFEXITED(status))
        finished.exitStatus = WEXITSTATUS(status);
    return finished;
}
