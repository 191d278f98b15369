#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace load {

// The records of one subject's whole run of a study, each as the station writes it to
// Results.txt without its line end: calibration, practice and trials of both phases, and the
// Error records of the rejected answers on the way. The run is the experiment's own, driven at a
// station of fakes by a subject who answers as the seed makes it; the lists are the study's.
// Field 1 holds subject number 1 until NumberedFor gives the run its subject.
std::vector<std::string> SubjectRun(const std::string &testItems, const std::string &fillers,
                                    std::uint64_t seed);

// The run as the subject the server numbered: field 1 of every record rewritten to this number.
std::vector<std::string> NumberedFor(const std::vector<std::string> &run, std::int32_t subject);

// A study folder the server takes: the two lists and a playable sound for every word a run of
// them plays.
void WriteStudyFolder(const std::string &folder, const std::string &testItems,
                      const std::string &fillers);

} // namespace load
