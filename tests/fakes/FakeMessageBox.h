#pragma once

#include "control/MessageBox.h"

#include <functional>
#include <string>
#include <vector>

// Records every message; onShow runs while the box is "open", as if the subject did something
// before pressing OK.
class FakeMessageBox : public MessageBox
{
public:
    void Show(const std::string &text) override
    {
        shown.push_back(text);
        if (onShow)
            onShow(text);
    }

    std::vector<std::string> shown;
    std::function<void(const std::string &)> onShow;
};
