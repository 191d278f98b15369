// The word lists as the experimenter's editor may leave them: any bytes at all. Taking them apart
// must never crash, must keep every field exactly as it stands, and must never hold more entries
// than the tables have room for.

#include "FuzzCheck.h"

#include "stimuli/WordListFile.h"
#include "text/NumberText.h"
#include "text/TextLines.h"
#include "text/Windows1252.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {
// The fields of a line, split at every TAB, each missing one empty.
std::vector<std::string> FieldsOf(const std::string &line, std::size_t count)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (start == std::string::npos) {
            fields.emplace_back();
            continue;
        }
        const std::size_t tab = line.find('\t', start);
        fields.push_back(
            line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        start = tab == std::string::npos ? std::string::npos : tab + 1;
    }
    return fields;
}

bool ValidUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80 ? 1
            : (b >> 5) == 0x6    ? 2
            : (b >> 4) == 0xE    ? 3
            : (b >> 3) == 0x1E   ? 4
                                 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

std::size_t Count(std::string_view text, std::string_view piece)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string_view::npos;
         at = text.find(piece, at + 1))
        ++n;
    return n;
}

void CheckShown(const std::string &word)
{
    // The window shows every word; the five bytes the code page leaves undefined show as U+FFFD.
    const std::string shown = Windows1252ToUtf8(word);
    FUZZ_CHECK(ValidUtf8(shown), Shown(word));
    std::size_t undefined = 0;
    for (char ch : word) {
        const auto c = static_cast<unsigned char>(ch);
        undefined += (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) ? 1 : 0;
    }
    FUZZ_CHECK(Count(shown, "\xEF\xBF\xBD") == undefined, Shown(word));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    // Lines: none holds a line end, and together they are every other byte, in order.
    const auto lines = SplitLines(text);
    std::string joined;
    for (const auto &line : lines) {
        FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos, Shown(line));
        joined += line;
    }
    std::string withoutEnds;
    for (char c : text)
        if (c != '\r' && c != '\n')
            withoutEnds += c;
    FUZZ_CHECK(joined == withoutEnds, Shown(text));
    FUZZ_CHECK(lines.size() <= size, Shown(text));

    std::vector<WordListProblem> problems;
    const auto items = ParseTestItems(text, problems);
    FUZZ_CHECK(items.size() <= static_cast<std::size_t>(MostTestItems),
               std::to_string(items.size()));
    FUZZ_CHECK(items.size() == std::min(lines.size(), static_cast<std::size_t>(MostTestItems)),
               std::to_string(items.size()));
    const bool tooManyItems = lines.size() > static_cast<std::size_t>(MostTestItems);
    bool toldTooMany = false;
    for (const auto &p : problems) {
        FUZZ_CHECK(p.file == "testitems.txt" && !p.message.empty(), p.message);
        toldTooMany = toldTooMany || p.line == MostTestItems + 1;
    }
    FUZZ_CHECK(toldTooMany == tooManyItems, std::to_string(lines.size()) + " lines");
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto f = FieldsOf(lines[i], 4);
        FUZZ_CHECK(items[i].control == f[0] && items[i].violating == f[1] && items[i].note == f[2],
                   Shown(lines[i]));
        FUZZ_CHECK(items[i].line == static_cast<int>(i) + 1, Shown(lines[i]));
        const LeadingNumber value = ReadLeadingNumber(f[3]);
        if (!value.outOfRange) {
            // The value is held as text that reads back as the number the field begins with.
            const LeadingNumber held = ReadLeadingNumber(items[i].value);
            FUZZ_CHECK(held.length == items[i].value.size(), Shown(items[i].value));
            FUZZ_CHECK(WithinDigits(held.value, value.value, 15),
                       Shown(f[3]) + " held as " + items[i].value);
            FUZZ_CHECK(items[i].value.find(' ') == std::string::npos, Shown(items[i].value));
        }
        CheckShown(items[i].control);
        CheckShown(items[i].violating);
    }

    problems.clear();
    const auto fillers = ParseFillers(text, problems);
    FUZZ_CHECK(fillers.size() == std::min(lines.size(), static_cast<std::size_t>(MostFillers)),
               std::to_string(fillers.size()));
    std::vector<bool> toldLine(fillers.size() + 2, false);
    for (const auto &p : problems) {
        FUZZ_CHECK(p.file == "fillers.txt" && !p.message.empty(), p.message);
        if (p.line >= 1 && static_cast<std::size_t>(p.line) <= fillers.size())
            toldLine[static_cast<std::size_t>(p.line)] = true;
    }
    for (std::size_t i = 0; i < fillers.size(); ++i) {
        const auto f = FieldsOf(lines[i], 3);
        FUZZ_CHECK(fillers[i].word == f[0] && fillers[i].note == f[1], Shown(lines[i]));
        // A value that is not told as too large is a finite number the records can write.
        if (!toldLine[i + 1]) {
            FUZZ_CHECK(std::isfinite(fillers[i].value), Shown(f[2]));
            const double read = ReadLeadingNumber(f[2]).value;
            FUZZ_CHECK(fillers[i].value == static_cast<float>(read), Shown(f[2]));
        }
        CheckShown(fillers[i].word);
    }

    // Whatever the counts, the check of the two lists together answers without fail.
    (void)CheckTrialCount(static_cast<int>(items.size()), static_cast<int>(fillers.size()));
    return 0;
}
