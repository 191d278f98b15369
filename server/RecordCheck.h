#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// Checks one record as a station sends it (the line as the desktop program writes it to
// Results.txt, without its line end) before it is kept: the session's subject number in field 1,
// one of the five record kinds with its fields, numbers where numbers belong, no line end inside,
// only bytes that Windows-1252 defines, at most MostRecordBytes.
RecordCheck CheckRecord(std::string_view record, std::int32_t subject);

} // namespace server
