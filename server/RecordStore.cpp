/*
 * Turns recruiting parameters into text and back for the stores, and picks the store from the form
 * of the database argument.
 */
#include "RecordStore.h"

#include "PostgresStore.h"
#include "SqliteStore.h"

#include <nlohmann/json.hpp>

namespace server {

std::string ParametersToJson(const RecruitingParameters &parameters)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto &[name, value] : parameters)
        list.push_back({name, value});
    // Bytes that are not valid UTF-8 become replacement characters; the default handler would
    // throw instead.
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

RecruitingParameters ParametersFromJson(const std::string &text)
{
    RecruitingParameters parameters;
    // With exceptions off, broken text gives a discarded value, which is no array, so the result
    // is empty.
    const auto list = nlohmann::json::parse(text, nullptr, false);
    if (!list.is_array())
        return parameters;
    for (const auto &pair : list)
        if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
            parameters.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    return parameters;
}

std::unique_ptr<RecordStore> OpenStore(const std::string &database)
{
    if (database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0)
        return OpenPostgresStore(database);
    return OpenSqliteStore(database);
}

} // namespace server
