#include "stimuli/FieldSplitters.h"

std::string GetFirstField(const std::string &text)
{
    return text.substr(0, text.find('\t'));
}

std::string GetRestAfterTab(const std::string &text)
{
    const auto tab = text.find('\t');
    return tab == std::string::npos ? std::string() : text.substr(tab + 1);
}
