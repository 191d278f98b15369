#include "text/ClassicDecimal.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace {
// Made once and kept for the life of the program.
locale_t ClassicLocale()
{
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return classic;
}
} // namespace

double ClassicDecimal(const std::string &text)
{
    return strtod_l(text.c_str(), nullptr, ClassicLocale());
}
