#pragma once

#include "control/ProcessStarter.h"
#include "platform/windows/Win32.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The Windows player started once and kept running ("mplay32.exe /stay", see
// player/windows/Mplay32.cpp): it opens the audio device when it starts and keeps it open, and
// plays each sound it is sent a line for, so that a word costs neither the start of a process nor
// the audio system's set-up. Its answers are read by a thread of its own, which calls whenAnswered
// for each (on that thread). A player that has ended is started anew for the next sound.
//
// Every player it starts runs in a job that ends it when this program ends, however that comes
// (a kill included); the player also ends by itself when its standard input does.
class StayingPlayer
{
public:
    // What came of a sound: status 0 when it was heard; otherwise the player's status and what it
    // said about it, in Windows-1252 (the program's code page), one line after the other. When the
    // player ended before it answered, playerEnded is set and status is its exit status; when it
    // ended with no sound to answer for, there is no tag.
    struct Answer
    {
        std::optional<std::string> tag;
        ProcessStarter::Ending ending;
        bool playerEnded = false;
    };
    using WhenAnswered = std::function<void(const Answer &)>;

    StayingPlayer(std::string program, WhenAnswered whenAnswered);
    // Ends the player: its standard input is closed, and it is stopped if it is still there after
    // a moment. Nothing is answered after that.
    ~StayingPlayer();
    StayingPlayer(const StayingPlayer &) = delete;
    StayingPlayer &operator=(const StayingPlayer &) = delete;

    // Starts the player and waits until it has opened the audio device: nothing when it could not
    // be started; otherwise status 0 once it is ready, or how it ended and what it said when it
    // opened none.
    std::optional<ProcessStarter::Ending> Start();
    // Sends the sound file's path to the player, started first (and not waited for) when none
    // runs; returns at once. False when the path cannot be sent (it holds a NUL, CR or LF) or no
    // player could be started. Its answer comes with the tag.
    bool Play(const std::string &soundPath, const std::string &tag);
    // The running player's process id (0 when none runs).
    DWORD ProcessId() const;

private:
    struct Running;
    std::unique_ptr<Running> Launch();

    std::string program;
    WhenAnswered whenAnswered;
    HANDLE job = nullptr;
    std::unique_ptr<Running> running;
};
