#include "platform/RecordNote.h"

namespace RecordNote {

std::string PathOf(const std::string &path, const char *separators)
{
    const auto slash = path.find_last_of(separators);
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, name) + "." + path.substr(name) + ".writing";
}

std::string Text(long long start, const std::string &record)
{
    return std::to_string(start) + " " + std::to_string(record.size()) + "\n" + record;
}

std::string IdleRoom()
{
    std::string room(Room, '\n');
    room.replace(0, sizeof Idle - 1, Idle);
    return room;
}

std::optional<OnItsWay> Read(const std::string &text)
{
    // The first line: the start and the length, or the start alone in a note of an earlier
    // version; anything else ("idle") tells of no record on its way.
    const auto lineEnd = text.find('\n');
    if (lineEnd == std::string::npos || lineEnd == 0)
        return std::nullopt;
    const std::string first = text.substr(0, lineEnd);
    const auto blank = first.find(' ');
    const std::string startText = first.substr(0, blank);
    const std::string lengthText
        = blank == std::string::npos ? std::string() : first.substr(blank + 1);
    const auto digitsOnly = [](const std::string &s) {
        return !s.empty() && s.size() < 19 && s.find_first_not_of("0123456789") == s.npos;
    };
    if (!digitsOnly(startText) || (blank != std::string::npos && !digitsOnly(lengthText)))
        return std::nullopt;
    OnItsWay way {std::stoll(startText), text.substr(lineEnd + 1)};
    if (blank != std::string::npos) {
        const auto length = static_cast<std::size_t>(std::stoll(lengthText));
        if (length > way.record.size())
            return std::nullopt;
        way.record.resize(length);
    }
    return way;
}

bool EndsInAPartOf(const OnItsWay &record, long long fileSize, const std::string &tail)
{
    if (fileSize <= record.start
        || fileSize >= record.start + static_cast<long long>(record.record.size()))
        return false;
    const auto partLength = static_cast<std::size_t>(fileSize - record.start);
    return tail.size() == partLength && record.record.compare(0, partLength, tail) == 0;
}

} // namespace RecordNote
