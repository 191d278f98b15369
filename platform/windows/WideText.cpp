#include "platform/windows/WideText.h"

#include "platform/windows/Win32.h"

namespace {
std::wstring Widened(UINT codePage, const char *text, std::size_t size)
{
    if (size == 0)
        return {};
    const int length = MultiByteToWideChar(codePage, 0, text, static_cast<int>(size), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text, static_cast<int>(size), wide.data(), length);
    return wide;
}

std::string Narrowed(UINT codePage, const std::wstring &text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length
        = WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

// The length of the UTF-8 sequence that starts at p, or 0 when none does.
std::size_t Utf8Length(const unsigned char *p, std::size_t left)
{
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (p[0] >= 0xC2 && p[0] <= 0xDF)
        length = 2;
    else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
        length = 3;
        low = p[0] == 0xE0 ? 0xA0 : 0x80;
        high = p[0] == 0xED ? 0x9F : 0xBF;
    } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
        length = 4;
        low = p[0] == 0xF0 ? 0x90 : 0x80;
        high = p[0] == 0xF4 ? 0x8F : 0xBF;
    }
    if (length == 0 || length > left || p[1] < low || p[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return length;
}
} // namespace

namespace {
std::wstring Decoded(const std::string &path, bool asPath)
{
    std::wstring wide;
    const auto *bytes = reinterpret_cast<const unsigned char *>(path.data());
    std::size_t i = 0;
    while (i < path.size()) {
        if (bytes[i] < 0x80) {
            wide += asPath && path[i] == '/' ? L'\\' : static_cast<wchar_t>(bytes[i]);
            ++i;
        } else if (const std::size_t length = Utf8Length(bytes + i, path.size() - i)) {
            wide += Widened(CP_UTF8, path.data() + i, length);
            i += length;
        } else {
            wide += Widened(1252, path.data() + i, 1);
            ++i;
        }
    }
    return wide;
}
} // namespace

std::wstring WidePath(const std::string &path)
{
    return Decoded(path, true);
}

std::wstring WideProgramText(const std::string &text)
{
    return Decoded(text, false);
}

std::string Utf8FromWide(const std::wstring &text)
{
    return Narrowed(CP_UTF8, text);
}

std::wstring WideFromUtf8(const std::string &text)
{
    return Widened(CP_UTF8, text.data(), text.size());
}

std::wstring WideFromWindows1252(const std::string &text)
{
    return Widened(1252, text.data(), text.size());
}

std::string Windows1252FromWide(const std::wstring &text)
{
    return Narrowed(1252, text);
}
