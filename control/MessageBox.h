#pragma once

#include <string>

// A modal message box with one OK button, titled with the program's title. Returns after OK.
class MessageBox
{
public:
    virtual ~MessageBox() = default;
    virtual void Show(const std::string &text) = 0;
};
