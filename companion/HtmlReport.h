#pragma once

#include "Analysis.h"
#include "ResultsReader.h"

#include <ostream>

namespace companion {

// One self-contained HTML page: the counts of what was read, the subjects' table and the plots
// an analyst looks at first (each subject's calibration on log-log axes, the item means by kind,
// number against line judgements), drawn as inline SVG so that any browser shows them with
// nothing else installed and no script run.
void WriteHtmlReport(std::ostream &out, const ResultsData &data, const Analysis &analysis);

} // namespace companion
