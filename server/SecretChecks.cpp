/*
 * Compares a secret with its hash in a fixed set of forked children, with one socket pair per
 * child. Check claims an idle child under the mutex, then sends both texts and reads one answer
 * byte with the mutex released; meanwhile the busy flag alone keeps other threads off that child.
 * A text travels as a 4-byte length followed by its bytes. A child that gives no answer is
 * replaced once within the same check, and a second failure throws.
 */
#include "SecretChecks.h"

#include "Secrets.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace server {
namespace {

// Check refuses longer texts before sending, and ReadText tests the announced length before it
// allocates. The bound also keeps the narrowing to 32 bits in WriteText lossless.
constexpr std::size_t MostSecretBytes = 4096;

bool WriteAll(int fd, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        // With MSG_NOSIGNAL a send to a child that has died fails with EPIPE; without it SIGPIPE
        // would by default end the whole server.
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void *data, std::size_t size)
{
    auto *bytes = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, bytes, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 means the other end is closed. In the child this is the normal way to
        // finish, in the server it shows that the child is gone.
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteText(int fd, const std::string &text)
{
    const auto size = static_cast<std::uint32_t>(text.size());
    return WriteAll(fd, &size, sizeof size) && WriteAll(fd, text.data(), text.size());
}

bool ReadText(int fd, std::string &text)
{
    std::uint32_t size = 0;
    if (!ReadAll(fd, &size, sizeof size) || size > MostSecretBytes)
        return false;
    text.resize(size);
    return ReadAll(fd, text.data(), size);
}

// The checking process: a secret and a hash in, one byte out, until the server closes its end.
[[noreturn]] void ServeChecks(int fd)
{
    // Nothing of the server is this process's business but its own socket.
    ::dup2(fd, 3);
    ::close_range(4, ~0U, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::setpriority(PRIO_PROCESS, 0, 19);
    for (;;) {
        std::string secret, hash;
        if (!ReadText(3, secret) || !ReadText(3, hash))
            ::_exit(0);
        const char matched = SecretMatches(secret, hash) ? 1 : 0;
        if (!WriteAll(3, &matched, 1))
            ::_exit(0);
    }
}

} // namespace

SecretChecks::Checker SecretChecks::Start()
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw std::runtime_error("no socket for the secret's checks");
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pair[0]);
        ::close(pair[1]);
        throw std::runtime_error("no process for the secret's checks");
    }
    // The child stays in ServeChecks until it exits. The server closes its copy of the child's end
    // next, so that a read from a dead child gets the end of the stream instead of waiting
    // forever.
    if (pid == 0)
        ServeChecks(pair[1]);
    ::close(pair[1]);
    return {pid, pair[0], false};
}

void SecretChecks::Stop(Checker &checker)
{
    // The socket is closed before the wait: an idle child leaves its loop at the end of the
    // stream, and waiting first would hang. The wait then reaps it, so no zombie stays.
    if (checker.socket >= 0)
        ::close(checker.socket);
    if (checker.pid > 0) {
        while (::waitpid(checker.pid, nullptr, 0) < 0 && errno == EINTR) { }
    }
    checker = {};
}

bool SecretChecks::Ask(const Checker &checker, const std::string &secret, const std::string &hash,
                       bool &matched)
{
    char answer = 0;
    if (!WriteText(checker.socket, secret) || !WriteText(checker.socket, hash)
        || !ReadAll(checker.socket, &answer, 1))
        return false;
    matched = answer == 1;
    return true;
}

SecretChecks::SecretChecks(int processes)
{
    for (int i = 0; i < processes; ++i)
        checkers_.push_back(Start());
}

SecretChecks::~SecretChecks()
{
    for (Checker &checker : checkers_)
        Stop(checker);
}

std::optional<bool> SecretChecks::Check(const std::string &secret, const std::string &hash)
{
    // Too long a text counts as a mismatch, not as an empty result, which would mean that the
    // children are busy.
    if (secret.size() > MostSecretBytes || hash.size() > MostSecretBytes)
        return false;
    Checker *free = nullptr;
    {
        std::lock_guard lock(mutex_);
        // The vector does not grow after the constructor, so the pointer taken here stays valid
        // once the lock is released.
        for (Checker &checker : checkers_)
            if (!checker.busy) {
                free = &checker;
                free->busy = true;
                break;
            }
    }
    if (free == nullptr)
        return std::nullopt;
    bool matched = false;
    bool answered = Ask(*free, secret, hash, matched);
    if (!answered) {
        // The checking process is gone (killed from outside): a new one checks it.
        Stop(*free);
        *free = Start();
        answered = Ask(*free, secret, hash, matched);
    }
    std::lock_guard lock(mutex_);
    free->busy = false;
    if (!answered)
        throw std::runtime_error("the experimenter's secret cannot be checked");
    return matched;
}

} // namespace server
