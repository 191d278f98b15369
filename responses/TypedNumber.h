#pragma once

#include <string_view>

// A typed text is accepted as a number only when the whole of it, blanks around it aside, is one
// number that the leading-number reader reads completely and that single precision can hold, so
// that the value recorded is always the value typed. On acceptance value holds that number.
bool IsTypedNumber(std::string_view text, float &value);
