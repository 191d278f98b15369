#include "stimuli/TextLines.h"

// Placeholder until the line reader lands.
std::vector<std::string> SplitLines(std::string_view) { return {}; }
