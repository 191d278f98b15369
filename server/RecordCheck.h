#pragma once

#include "stimuli/WordListFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// The largest record a station may send, its line end not counted.
constexpr std::size_t MostRecordBytes = 4096;

enum class RecordVerdict { Accepted, NotOfTheLayouts, TooLarge };

struct RecordCheck
{
    RecordVerdict verdict = RecordVerdict::NotOfTheLayouts;
    // Why a record was refused, in plain words, naming the field; empty when it was accepted.
    std::string reason;
    // A "testing phase 2" record: the run ends with as many of them as the study has trials.
    bool secondPhaseTrial = false;
};

// The study's word lists, against which a trial record's item number, word, kind, note and value
// are checked.
struct StudyLists
{
    std::vector<TestItemEntry> testItems;
    std::vector<FillerEntry> fillers;
};

// Checks one record as a station sends it (the line as the desktop program writes it to
// Results.txt, without its line end) before it is kept: only what a station of this study could
// have written is accepted. The session's subject number in field 1, one of the five record kinds
// with its fields, every number the very text the core renders of its value, no line end or other
// control byte, only bytes that Windows-1252 defines, at most MostRecordBytes; and a trial record
// names a trial of the study's lists with its word, note and value.
RecordCheck CheckRecord(std::string_view record, std::int32_t subject, const StudyLists &lists);

// The same check without the study's lists: the layouts and renderings only.
RecordCheck CheckRecordAsWritten(std::string_view record, std::int32_t subject);

// A line of an earlier Results.txt brought in by import: the layouts and renderings, whatever
// its subject number (earlier runs may have used other lists).
RecordCheck CheckImportedRecord(std::string_view record);

} // namespace server
