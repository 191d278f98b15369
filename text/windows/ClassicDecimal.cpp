#include "text/ClassicDecimal.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace {
// Made once and kept for the life of the program.
_locale_t ClassicLocale()
{
    static const _locale_t classic = _create_locale(LC_ALL, "C");
    return classic;
}
} // namespace

double ClassicDecimal(const std::string &text)
{
    return _strtod_l(text.c_str(), nullptr, ClassicLocale());
}
