// Prints the frame Windows draws around the experiment's window here, in pixels: left, right, top
// and bottom, as the window reckons with it when it places itself. The end-to-end test under Wine
// without a window manager learns from it where the window's frame would be, which Wine leaves to
// a window manager to draw.

#include <cstdio>
#include <windows.h>

int wmain()
{
    SetProcessDPIAware();
    RECT around {0, 0, 0, 0};
    AdjustWindowRectEx(&around, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, FALSE, 0);
    std::printf("%ld %ld %ld %ld\n", -around.left, around.right, -around.top, around.bottom);
    return 0;
}
