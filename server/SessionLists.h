#pragma once

#include "RecordCheck.h"
#include "RecordStore.h"

#include <memory>
#include <string>

namespace server {

struct StudyLoad;

// The lists a session's records are checked against: the version of the study's lists the
// session started with, as its page runs them, whatever the study's lists are now. A session kept
// before sessions kept their lists, or imported, runs the study's lists as they are now (none
// when the study cannot run now). Empty when the kept version cannot be read.
std::shared_ptr<const StudyLists> ListsOfSession(RecordStore &store, const SessionInfo &session,
                                                 const std::shared_ptr<const StudyLoad> &now);

} // namespace server
