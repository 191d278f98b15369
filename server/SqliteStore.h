#pragma once

#include "RecordStore.h"

#include <memory>
#include <string>

namespace server {

// The embedded store: one SQLite file in WAL mode, synchronous=FULL. Every write goes to one
// writer thread, which keeps all the writes waiting at that moment in one transaction, so that
// many subjects' records share one sync of the disk; each caller gets its answer after the
// commit. Reads go through a small pool of connections of their own.
std::unique_ptr<RecordStore> OpenSqliteStore(const std::string &path);

} // namespace server
