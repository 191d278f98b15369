#include "SubjectRun.h"

#include "KillScript.h"

#include "text/NumberText.h"

#include <stdexcept>

namespace load {

std::vector<std::string> SubjectRun(const std::string &testItems, const std::string &fillers,
                                    std::uint64_t seed)
{
    FakeStation station;
    station.random.state = seed;
    station.put("testitems.txt", testItems);
    station.put("fillers.txt", fillers);
    station.form->OnLoad();
    if (station.form->HasEnded())
        throw std::runtime_error("the study's lists do not make a run");
    ScriptedSubject subject(station, seed);
    if (!subject.runToTheEnd())
        throw std::runtime_error("the scripted subject did not reach the end of the run");
    std::vector<std::string> problems;
    std::vector<std::string> records = WholeRecords(station.file("Results.txt"), problems);
    if (!problems.empty())
        throw std::runtime_error("the run wrote a record out of the layouts: " + problems.front());
    return records;
}

std::vector<std::string> NumberedFor(const std::vector<std::string> &run, std::int32_t subject)
{
    const std::string field = SignSlotText(subject);
    std::vector<std::string> numbered;
    numbered.reserve(run.size());
    for (const std::string &record : run)
        numbered.push_back(field + record.substr(record.find('\t')));
    return numbered;
}

} // namespace load
