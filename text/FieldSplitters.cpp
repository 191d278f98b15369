/*
 * Cuts text at TABs in two ways: TakeFields peels off a fixed number of copies with the two
 * helpers above it, while SplitAtTabs returns views that are valid only as long as the caller's
 * text.
 */
#include "text/FieldSplitters.h"

std::string GetFirstField(const std::string &text)
{
    return text.substr(0, text.find('\t'));
}

std::string GetRestAfterTab(const std::string &text)
{
    const auto tab = text.find('\t');
    return tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

std::vector<std::string> TakeFields(const std::string &line, std::size_t count)
{
    std::vector<std::string> fields;
    std::string rest = line;
    for (std::size_t i = 0; i < count; ++i) {
        fields.push_back(GetFirstField(rest));
        // With count 3, "a\tb" gives "a", "b" and "".
        rest = GetRestAfterTab(rest);
    }
    return fields;
}

std::vector<std::string_view> SplitAtTabs(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        // Without a further TAB the length is huge, and substr cuts it to the end.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}
