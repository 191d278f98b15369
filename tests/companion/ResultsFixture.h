#pragma once

// Records of Results.txt as the program writes them, for building small files in tests.

#include "results/RecordLayout.h"

#include <string>
#include <vector>

namespace fixture {

inline const std::string Time = "2:05:07 PM";
inline const std::string Date = "12/20/2004";

inline std::string Subject(int number)
{
    return (number < 0 ? "" : " ") + std::to_string(number);
}

// The number typed in line-to-number calibration is written without a blank after it.
inline std::string LineToNumber(int subject, int item, const std::string &shown,
                                const std::string &typed)
{
    return JoinRecord({Subject(subject), "calibration line to no.", Time, Date, " 4.5 ",
                       " " + std::to_string(item), "real length:", " " + shown + " ",
                       "subj. length:", typed});
}

inline std::string NumberToLine(int subject, int item, const std::string &shown,
                                const std::string &drawn)
{
    return JoinRecord({Subject(subject), "calibration no. to line", Time, Date, " 6.25 ",
                       " " + std::to_string(item), "real length:", " " + shown + " ",
                       "subj. length:", " " + drawn + " "});
}

inline std::string Practice(int subject, int phase, const std::string &word,
                            const std::string &response)
{
    return JoinRecord({Subject(subject), "training phase " + std::to_string(phase), Time, Date,
                       " 2.75 ", "", word, "", "", "", phase == 1 ? "number" : "line",
                       " " + response + " "});
}

// kind: "control stimulus", "violating stimulus" or "filler".
inline std::string Trial(int subject, int phase, int item, const std::string &kind,
                         const std::string &word, const std::string &response)
{
    return JoinRecord({Subject(subject), "testing phase " + std::to_string(phase), Time, Date,
                       " 3.25 ", " " + std::to_string(item), word, kind, "note",
                       kind == "filler" ? " 4 " : "2.5", phase == 1 ? "number" : "line",
                       " " + response + " "});
}

inline std::string Error(int subject, const std::string &reason)
{
    return JoinRecord({Subject(subject), "Error", Time, Date, " 1.25 ", reason});
}

// The eight calibration items of one subject in both halves, shown values as the program's
// table has them.
inline std::string Calibration(int subject, const std::vector<std::string> &typed,
                               const std::vector<std::string> &drawn)
{
    static const char *const shown[] = {"200", "600", "400", "140", "340", "30", "10", "310"};
    std::string records;
    for (std::size_t i = 0; i < typed.size(); ++i)
        records += LineToNumber(subject, static_cast<int>(i + 1), shown[i], typed[i]);
    for (std::size_t i = 0; i < drawn.size(); ++i)
        records += NumberToLine(subject, static_cast<int>(i + 1), shown[i], drawn[i]);
    return records;
}

} // namespace fixture
