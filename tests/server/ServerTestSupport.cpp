/*
 * Gives the server's tests their surroundings: a database, sound files, and child processes whose
 * output is read through a pipe. RunCommand reads until the program closes its output and then
 * collects its status, while ServerProcess reads only as far as the line that names the port and
 * leaves the server running until the destructor stops it. Both build their argument list with
 * Argv before they fork, so that the child has nothing left to do but redirect its output and call
 * execv.
 */
#include "ServerTestSupport.h"

#include "scripts/ScriptWords.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace servertest {

std::string FreshPostgresDatabase(std::string &reason)
{
    // The first line of this file is the folder of the cluster's socket; libpq takes a host that
    // begins with a slash as such a folder.
    std::ifstream state(VELTRAN_POSTGRES_STATE "/cluster");
    std::string folder;
    if (!std::getline(state, folder) || folder.empty()) {
        reason = "no PostgreSQL cluster for the tests: PostgreSQL is not installed "
                 "(tools/packages.sh installs it), or postgres-cluster.sh did not start one";
        return {};
    }
    const std::string admin = "postgresql://postgres@/postgres?host=" + folder;
    PGconn *c = PQconnectdb(admin.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before PQfinish frees it.
        // PQfinish is due after a failed connection as well.
        reason
            = std::string("the tests' PostgreSQL cluster cannot be reached: ") + PQerrorMessage(c);
        PQfinish(c);
        return {};
    }
    // Seeded once per process. The process id and the random number together keep test programs
    // that run side by side on one cluster from choosing the same name.
    static std::mt19937_64 random {std::random_device {}()};
    const std::string name
        = "veltran_" + std::to_string(::getpid()) + "_" + std::to_string(random() % 1000000000);
    PGresult *r = PQexec(c, ("CREATE DATABASE " + name).c_str());
    const bool made = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!made)
        reason = std::string("CREATE DATABASE failed: ") + PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    return made ? "postgresql://postgres@/" + name + "?host=" + folder : std::string();
}

// The sizes must agree with the bytes: the format part is 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes, and
// 8000 frames a second of 2 bytes each make the 16000. The body comes to 38 bytes, so the file has
// 46.
std::string PlayableWave()
{
    // Lowest byte first, as RIFF wants it on any machine: 8000 is 0x1F40 and becomes 40 1F 00 00.
    auto le = [](std::uint32_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
        return out;
    };
    const std::string format
        = le(1, 2) + le(1, 2) + le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2);
    const std::string body = "WAVEfmt " + le(16, 4) + format + "data" + le(2, 4) + le(0, 2);
    return "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body;
}

// Filled while the program's globals are initialised, so a global in another source file cannot
// count on finding the words here yet.
const std::vector<std::string> ScriptWords = [] {
    std::vector<std::string> words;
    for (const ::ScriptWord &word : ::ScriptWords)
        words.emplace_back(word.word);
    return words;
}();

void WriteScriptSounds(const std::string &folder)
{
    std::filesystem::create_directories(folder);
    for (const std::string &word : ScriptWords) {
        std::ofstream out(folder + "/" + word + ".wav", std::ios::binary);
        out << PlayableWave();
    }
}

std::string Body(const std::string &line)
{
    // The length is tested first because size() - 2 would wrap around for a shorter line. One CR
    // LF goes at most, and a lone LF stays.
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
        return line.substr(0, line.size() - 2);
    return line;
}

namespace {

// The pointers lead into the strings given, so these must outlive the result and stay unchanged
// until execv. The null pointer marks the end for execv.
std::vector<char *> Argv(std::vector<std::string> &arguments)
{
    std::vector<char *> argv;
    for (std::string &a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

} // namespace

CommandResult RunCommand(const std::vector<std::string> &arguments)
{
    std::vector<std::string> copy = arguments;
    std::vector<char *> argv = Argv(copy);
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    CommandResult result;
    char buffer[65536];
    // Reads to the end before waiting: a child with more output than the pipe holds would
    // otherwise block on writing while this process waits for it.
    for (;;) {
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        result.out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal gives -1, and one that could not be started gives the 127 of the
    // child's _exit.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ServerProcess::ServerProcess(std::vector<std::string> arguments, const std::string &program)
{
    arguments.insert(arguments.begin(), program);
    arguments.push_back("--port");
    arguments.push_back("0");
    // Taken only after the insertions above, which may move the strings.
    std::vector<char *> argv = Argv(arguments);
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The first lines tell the secret (on a first start) and the port; a loaded machine, or a
    // sanitized build, may take a while to get there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for the end of the line too, as a read may stop in the middle of the port number.
    while (output.find("listening on") == std::string::npos
           || output.find('\n', output.find("listening on")) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p {out[0], POLLIN, 0};
        // The time left is worked out anew each round, so the 60 seconds cover the whole start. A
        // negative timeout would make poll wait without end.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[4096];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    const std::size_t listening = output.find("listening on http://");
    // The destructor does not run when a constructor throws, so the child is ended and collected
    // here.
    if (listening == std::string::npos) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw std::runtime_error("veltran-server did not start: " + output);
    }
    const std::size_t colon = output.find(':', listening + 20);
    port = std::stoi(output.substr(colon + 1));
    const std::size_t shown = output.find("shown only now");
    if (shown != std::string::npos) {
        // The secret stands on the next line indented by two blanks; the 3 skips the line feed and
        // both blanks.
        const std::size_t start = output.find("\n  ", shown) + 3;
        secret = output.substr(start, output.find('\n', start) - start);
    }
}

ServerProcess::~ServerProcess()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // A server that did not end cleanly (a sanitizer's report among others) fails the test.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "veltran-server ended with status " << status;
    }
}

} // namespace servertest
