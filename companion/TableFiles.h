#pragma once

#include "Analysis.h"
#include "ResultsReader.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace companion {

// The tidy tables of a report, TAB-separated in UTF-8 with one header line; a missing value is
// NA, as R's read.delim expects.
void WriteTrialsTable(std::ostream &out, const ResultsData &data, const Analysis &analysis);
void WriteSubjectsTable(std::ostream &out, const ResultsData &data, const Analysis &analysis);
void WriteItemsTable(std::ostream &out, const Analysis &analysis);

// A number as the tables write it: up to 8 significant digits, "." as the point, NA for none.
std::string FormatNumber(std::optional<double> value);
// A text of Results.txt (Windows-1252) as a table cell in UTF-8; a cell holding a double quote is
// quoted, with the quote doubled, so that readers that honour quotes read it back unchanged.
std::string TableText(std::string_view bytes);

} // namespace companion
