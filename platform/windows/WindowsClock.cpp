/*
 * Turns the performance counter into seconds, with its rate read once at construction, and the
 * local time into texts.
 */
#include "platform/windows/WindowsClock.h"

#include "platform/windows/Win32.h"

#include <cstdio>
#include <mmsystem.h>

WindowsClock::WindowsClock()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    ticksPerSecond = static_cast<double>(frequency.QuadPart);
    // The destructor has to end the period with the same value, 1.
    timeBeginPeriod(1);
}

WindowsClock::~WindowsClock()
{
    timeEndPeriod(1);
}

double WindowsClock::MonotonicSeconds()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / ticksPerSecond;
}

std::string WindowsClock::TimeOfDayText()
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    // Both 0 and 12 leave no remainder and read as 12, while 13 gives 1.
    const int hour12 = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d:%02d %s", hour12, t.wMinute, t.wSecond,
                  t.wHour < 12 ? "AM" : "PM");
    return text;
}

std::string WindowsClock::DateText()
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    char text[32];
    std::snprintf(text, sizeof text, "%d/%d/%04d", t.wMonth, t.wDay, t.wYear);
    return text;
}

void WindowsClock::Sleep(double seconds)
{
    // A negative wait stops here, because DWORD is unsigned and cannot hold it.
    if (seconds <= 0)
        return;
    // Sleep counts whole milliseconds; a shorter slice yields the processor for the least it can.
    ::Sleep(static_cast<DWORD>(seconds * 1000));
}
