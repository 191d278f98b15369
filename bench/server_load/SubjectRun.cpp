/*
 * Makes a load's material from a study's two lists: one subject's records, those records under
 * another number, and a study folder on disk. The records come from driving the experiment's form
 * at a fake station until the scripted subject is done, then reading back the Results.txt it
 * wrote. A run that cannot start, does not finish or leaves malformed records throws, so callers
 * never get a partial one.
 */
#include "SubjectRun.h"

#include "KillScript.h"

#include "stimuli/WordListFile.h"
#include "stimuli/WordOfARun.h"
#include "text/NumberText.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace load {

std::vector<std::string> SubjectRun(const std::string &testItems, const std::string &fillers,
                                    std::uint64_t seed)
{
    FakeStation station;
    station.random.state = seed;
    station.Put("testitems.txt", testItems);
    station.Put("fillers.txt", fillers);
    // The seed and both lists must be in place first; a form that has ended straight after loading
    // is taken as lists that make no run.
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
    // Keeps everything from the first tab on, so only field 1 changes. A record without a tab
    // makes substr throw.
    for (const std::string &record : run)
        numbered.push_back(field + record.substr(record.find('\t')));
    return numbered;
}

// The sound's length is given explicitly, since its bytes contain zeros at which a C string would
// end.
void WriteStudyFolder(const std::string &folder, const std::string &testItems,
                      const std::string &fillers)
{
    std::filesystem::create_directories(folder);
    const auto write = [&](const std::string &name, const std::string &bytes) {
        std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    };
    write("testitems.txt", testItems);
    write("fillers.txt", fillers);
    // One sample frame of 16-bit PCM at 8000 Hz.
    const std::string sound("RIFF\x26\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0"
                            "\x02\0\x10\0data\x02\0\0\0\0\0",
                            46);
    std::vector<WordListProblem> problems;
    const std::vector<TestItemEntry> items = ParseTestItems(testItems, problems);
    const std::vector<FillerEntry> fillerEntries = ParseFillers(fillers, problems);
    for (const WordOfARun &w : PlayedWordsOfARun(items, fillerEntries))
        write(w.word + ".wav", sound);
}

} // namespace load
