#pragma once

#include "control/ProcessStarter.h"

#include <functional>
#include <string>
#include <vector>

// Starts nothing: writes down every start. A program that is run (waited for) ends as ending
// says; one started watched ends when the test calls end() with its place among the starts.
class FakeProcessStarter : public ProcessStarter
{
public:
    struct Start
    {
        std::string program;
        std::vector<std::string> arguments;
        WhenEnded whenEnded;
    };

    bool StartDetached(const std::string &program,
                       const std::vector<std::string> &arguments) override
    {
        return StartWatched(program, arguments, {});
    }
    bool StartWatched(const std::string &program, const std::vector<std::string> &arguments,
                      WhenEnded whenEnded) override
    {
        starts.push_back({program, arguments, std::move(whenEnded)});
        if (onStart)
            onStart();
        return succeed;
    }
    std::optional<Ending> Run(const std::string &program,
                              const std::vector<std::string> &arguments) override
    {
        starts.push_back({program, arguments, {}});
        if (onStart)
            onStart();
        if (!succeed)
            return std::nullopt;
        return ending;
    }

    // The started program at this place among the starts ends as told.
    void end(std::size_t start, const Ending &how)
    {
        if (starts.at(start).whenEnded)
            starts.at(start).whenEnded(how);
    }

    std::vector<Start> starts;
    bool succeed = true;
    Ending ending;
    std::function<void()> onStart;
};
