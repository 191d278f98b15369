#pragma once

#include <optional>
#include <string>

// The note kept beside a file while records are written to it (".Results.txt.writing"): where the
// record being written starts and its length in bytes, a line feed, then the record. It lets the
// next start take back a record that a kill or a crash cut off in the middle, which no code in
// the dying process can do. Between records its first line says "idle". (Notes of earlier
// versions have the start alone on the first line, and the record is all the rest.)
namespace RecordNote {

inline constexpr char Idle[] = "idle\n";
// Room the note is given at once, so that rewriting it for a record of ordinary length changes
// only its contents, which reach the disk sooner than a change of its size.
inline constexpr std::size_t Room = 4096;

// The note's name beside the file, the folder's path ending at the last of the separators.
std::string PathOf(const std::string &path, const char *separators);

// The note of a record about to be written at start.
std::string Text(long long start, const std::string &record);

// The note a fresh file gets: idle, padded to its room.
std::string IdleRoom();

struct OnItsWay
{
    long long start = 0;
    std::string record;
};

// The record a note tells of, or none: an idle note, one of no use, or one cut short itself (that
// was never followed by its record).
std::optional<OnItsWay> Read(const std::string &text);

// True when the file, fileSize bytes long and holding tail from the record's start on, ends in a
// first part of the record and not the whole of it: then it is to be cut back to the start.
bool EndsInAPartOf(const OnItsWay &record, long long fileSize, const std::string &tail);

} // namespace RecordNote
