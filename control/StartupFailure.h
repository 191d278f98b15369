#pragma once

#include <string>

// A failure during start-up that no routine handles itself (a word list missing or too long, no
// player in the program folder). Start-up shows the message and the program ends.
struct StartupFailure
{
    std::string message;
};
