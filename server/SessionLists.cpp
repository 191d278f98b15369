/*
 * Finds the lists a session runs with: in the study's present load when the digest fits, else in a
 * cache shared by the process, else in the store. The mutex is not held while files are read and
 * parsed, so two threads may load one version at once; emplace then keeps the first in the cache.
 */
#include "SessionLists.h"

#include "Study.h"

#include <map>
#include <mutex>

namespace server {
namespace {

// The versions of lists read from the store, by digest: a study has few, each read once.
constexpr std::size_t MostVersionsKept = 64;

std::mutex versionsMutex;
std::map<std::string, std::shared_ptr<const StudyLists>> versions;

} // namespace

std::shared_ptr<const StudyLists> ListsOfSession(RecordStore &store, const SessionInfo &session,
                                                 const std::shared_ptr<const StudyLoad> &now)
{
    const StudySettings *settings = now && now->settings ? &*now->settings : nullptr;
    // The pointer returned below shares ownership of the whole load, so the lists outlive a
    // replacement of the study's load while a caller holds them.
    if (session.listsDigest.empty() || (settings && settings->listsDigest == session.listsDigest)) {
        if (!settings)
            return nullptr;
        // The study's load owns the lists.
        return std::shared_ptr<const StudyLists>(now, &settings->lists);
    }
    {
        std::lock_guard lock(versionsMutex);
        const auto kept = versions.find(session.listsDigest);
        if (kept != versions.end())
            return kept->second;
    }
    const std::optional<KeptListFiles> files = store.ListFiles(session.listsDigest);
    if (!files)
        return nullptr;
    std::optional<StudyLists> lists = ListsOfFiles(files->testItems, files->fillers);
    if (!lists)
        return nullptr;
    auto shared = std::make_shared<const StudyLists>(std::move(*lists));
    std::lock_guard lock(versionsMutex);
    // Clearing drops the cache's references alone; lists still held by callers live on.
    if (versions.size() >= MostVersionsKept)
        versions.clear();
    versions.emplace(session.listsDigest, shared);
    return shared;
}

} // namespace server
