#pragma once

#include "control/ProcessStarter.h"

#include <functional>
#include <string>
#include <vector>

class FakeProcessStarter : public ProcessStarter
{
public:
    struct Start
    {
        std::string program;
        std::vector<std::string> arguments;
    };

    bool startDetached(const std::string &program,
                       const std::vector<std::string> &arguments) override
    {
        starts.push_back({program, arguments});
        if (onStart)
            onStart();
        return succeed;
    }

    std::vector<Start> starts;
    bool succeed = true;
    std::function<void()> onStart;
};
