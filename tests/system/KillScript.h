#pragma once

// A whole run at a station of fakes whose program folder is a real folder: the kill, full-disk
// and bad-input tests run the experiment through the same core and the same files as the program,
// with a subject who answers every screen as it comes.

#include "FakeStation.h"
#include "FakeSubject.h"

#include "control/Files.h"
#include "control/Form1.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <vector>

// Files that pass every call on to the real ones. Each record that reached Results.txt whole is
// told and kept; a test can have the next calls of one kind on one path fail with an error number
// of its choice instead ("read", "copy", "append", "write"). A sound the folder lacks (or could
// not hold: a word of a megabyte makes a name too long) reads as a short sound, so that a folder
// needs no sound files for its records to be tried, unless soundsPresent is turned off.
class WatchedFiles : public Files
{
public:
    explicit WatchedFiles(Files &real)
        : real(real)
    {
    }

    int ReadAll(const std::string &path, std::string &contents) override
    {
        if (int e = injected("read", path))
            return e;
        const int error = real.ReadAll(path, contents);
        if (error != FileError::None && soundsPresent && IsSoundPath(path)) {
            contents = ShortSound();
            return FileError::None;
        }
        return error;
    }
    int Copy(const std::string &from, const std::string &to) override
    {
        if (int e = injected("copy", from))
            return e;
        return real.Copy(from, to);
    }
    int FreeFileNumber() override { return real.FreeFileNumber(); }
    int OpenForAppend(int fileNumber, const std::string &path, bool create) override
    {
        if (int e = injected("append", path))
            return e;
        const int error = real.OpenForAppend(fileNumber, path, create);
        if (error == FileError::None)
            paths[fileNumber] = path;
        return error;
    }
    int Write(int fileNumber, const std::string &bytes) override
    {
        const std::string path = paths.count(fileNumber) ? paths[fileNumber] : std::string();
        if (int e = injected("write", path))
            return e;
        const int error = real.Write(fileNumber, bytes);
        if (error == FileError::None && path.size() >= 12
            && path.compare(path.size() - 12, 12, "/Results.txt") == 0) {
            records.push_back(bytes);
            if (onRecord)
                onRecord(bytes);
        }
        return error;
    }
    void Close(int fileNumber) override { real.Close(fileNumber); }
    void CloseAll() override { real.CloseAll(); }

    // Has the next calls of this kind on this path fail with these error numbers, one a call.
    void failNext(const std::string &kind, const std::string &path, std::vector<int> errors)
    {
        auto &queue = failures[kind + " " + path];
        queue.insert(queue.end(), errors.begin(), errors.end());
    }

    // Every record written to Results.txt, in order, as the bytes that went to the file.
    std::vector<std::string> records;
    std::function<void(const std::string &)> onRecord;
    bool soundsPresent = true;

private:
    int injected(const std::string &kind, const std::string &path)
    {
        auto it = failures.find(kind + " " + path);
        if (it == failures.end() || it->second.empty())
            return FileError::None;
        const int e = it->second.front();
        it->second.pop_front();
        return e;
    }

    Files &real;
    std::map<int, std::string> paths;
    std::map<std::string, std::deque<int>> failures;
};

// Puts a fresh Form1 on the station that keeps its files in this folder through these files.
inline void UseFolder(FakeStation &s, Files &files, const std::string &folder)
{
    s.form = std::make_unique<Form1>(TestingStation {
        s.window, s.lblPresentWord, s.Picture1, s.txtNumberBox, s.cmdNext, s.lblInstructions,
        s.cmdExit, s.messageBox, s.clock, files, s.processes, s.random});
    s.form->ProgramFolder = folder;
}

// A subject who goes through the whole run: types a number when the number box waits for one,
// draws a line when the drawing box does, and presses Next; now and then presses Next with the
// box empty, types a word, or draws no line, as subjects do.
struct ScriptedSubject
{
    ScriptedSubject(FakeStation &s, std::uint64_t seed)
        : station(s)
        , hands(s)
        , random(seed)
    {
    }

    // Answers screen after screen until the program ends; false when it had not ended after
    // this many presses.
    bool runToTheEnd(int mostPresses = 20000)
    {
        for (int i = 0; i < mostPresses && !station.form->HasEnded(); ++i)
            answerOnce();
        return station.form->HasEnded();
    }

    void answerOnce()
    {
        const double think = std::uniform_real_distribution<double>(0.2, 3.0)(random);
        const int roll = std::uniform_int_distribution<int>(0, 99)(random);
        if (station.txtNumberBox.enabled) {
            const std::string typed = roll < 5 ? ""
                : roll < 8                     ? "seven"
                           : std::to_string(std::uniform_int_distribution<int>(1, 500)(random));
            hands.enter(typed, think);
        } else if (station.Picture1.enabled) {
            if (roll >= 4)
                hands.draw(std::uniform_real_distribution<float>(200, 9000)(random), think);
            hands.pressNext(0.3);
        } else {
            hands.pressNext(think);
        }
    }

    FakeStation &station;
    FakeSubject hands;
    std::mt19937_64 random;
};

// The number of fields each kind of record has, by its label in field 2; 0 for no known kind.
inline std::size_t FieldsOfRecordKind(const std::string &label)
{
    if (label == "calibration line to no." || label == "calibration no. to line")
        return 10;
    if (label == "training phase 1" || label == "training phase 2" || label == "testing phase 1"
        || label == "testing phase 2")
        return 12;
    if (label == "Error")
        return 6;
    return 0;
}

// Word lists of this many entries, each line a different word.
inline std::string TestItemList(int count)
{
    std::string list;
    for (int n = 1; n <= count; ++n)
        list += "ctl" + std::to_string(n) + "\tvio" + std::to_string(n) + "\tnote "
            + std::to_string(n) + "\t" + std::to_string(n) + ".5\r\n";
    return list;
}

inline std::string FillerList(int count)
{
    std::string list;
    for (int m = 1; m <= count; ++m)
        list += "fil" + std::to_string(m) + "\tfiller note\t" + std::to_string(m) + "\r\n";
    return list;
}

// The records of a Results.txt, each without its line end. What keeps the file from being whole
// records only goes to problems: a last line with no line end, a line end inside a line, a record
// of an unknown kind or with the wrong number of fields.
inline std::vector<std::string> WholeRecords(const std::string &contents,
                                             std::vector<std::string> &problems)
{
    std::vector<std::string> records;
    std::size_t start = 0;
    for (std::size_t end; (end = contents.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        const std::string line = contents.substr(start, end - start);
        const std::size_t number = records.size() + 1;
        records.push_back(line);
        if (line.find_first_of("\r\n") != std::string::npos) {
            problems.push_back("record " + std::to_string(number) + " holds a line end: " + line);
            continue;
        }
        std::vector<std::string> fields(1);
        for (char c : line) {
            if (c == '\t')
                fields.emplace_back();
            else
                fields.back() += c;
        }
        const std::size_t want = fields.size() > 1 ? FieldsOfRecordKind(fields[1]) : 0;
        if (want == 0 || fields.size() != want)
            problems.push_back("record " + std::to_string(number) + " has "
                               + std::to_string(fields.size()) + " fields: " + line);
    }
    if (start != contents.size())
        problems.push_back("the file ends inside a record: " + contents.substr(start));
    return records;
}

// Where two file contents first differ, with a little of each from there, for a failure message.
inline std::string FirstDifference(const std::string &got, const std::string &want)
{
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    if (at == got.size() && at == want.size())
        return "the same";
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size())
        + ", first difference at byte " + std::to_string(at) + ": \"" + got.substr(at, 60)
        + "\" where \"" + want.substr(at, 60) + "\" was due";
}

// A tmpfs of the given size on a new folder, in a mount namespace of this process's own where the
// system allows one, so that nothing stays mounted whatever becomes of the test. Mounting needs
// root; mounted tells whether it worked, why why not.
struct Tmpfs
{
    Tmpfs(const std::string &where, std::size_t bytes)
        : path(where)
    {
        ::mkdir(where.c_str(), 0755);
        static const bool ownNamespace = ::unshare(CLONE_NEWNS) == 0
            && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        (void)ownNamespace;
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("veltran-test", where.c_str(), "tmpfs", 0, options.c_str()) == 0)
            mounted = true;
        else
            why = std::strerror(errno);
    }
    ~Tmpfs()
    {
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs &) = delete;
    Tmpfs &operator=(const Tmpfs &) = delete;

    bool remountReadOnly()
    {
        if (::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0)
            return true;
        why = std::strerror(errno);
        return false;
    }

    const std::string path;
    bool mounted = false;
    std::string why;
};
