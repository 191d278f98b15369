#pragma once

#include "RecordStore.h"

#include <memory>
#include <string>

namespace server {

// The store for a lab that runs several server processes: one PostgreSQL database, reached
// through a small pool of libpq connections. Subject numbers come from a counter row per study
// updated in the session's own transaction, so they stay unique and consecutive across
// processes; a session's appends take its row FOR UPDATE, one at a time.
std::unique_ptr<RecordStore> OpenPostgresStore(const std::string &address);

} // namespace server
