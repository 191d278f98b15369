#pragma once

// The Windows API, without the macros that would rename names of this program: MessageBox is a
// class of ours (the system's function is called as MessageBoxW).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#undef MessageBox
