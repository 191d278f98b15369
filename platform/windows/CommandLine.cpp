#include "platform/windows/CommandLine.h"

namespace {
void AppendQuoted(const std::wstring &word, std::wstring &line)
{
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += word;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there each is doubled, and the quote escaped.
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // Before the closing quote every backslash is doubled, so that none escapes it.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}
} // namespace

std::wstring CommandLineOf(const std::vector<std::wstring> &words)
{
    std::wstring line;
    for (const std::wstring &word : words) {
        if (!line.empty())
            line += L' ';
        AppendQuoted(word, line);
    }
    return line;
}
