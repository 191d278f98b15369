#pragma once

#include <string>

// Which display the window goes to. Under Wayland a window cannot place itself, so where a Wayland
// session offers XWayland the window goes there, on X11, and is centred and fitted to the screen
// as on any X desktop. A Wayland session without XWayland leaves the window where the desktop
// puts it: the program says so and runs all the same.
struct DisplayChoice
{
    // The toolkit's platform to ask for ("xcb" or "wayland"); empty: the toolkit's own choice.
    std::string platform;
    // What to tell the experimenter on standard error; empty: nothing.
    std::string warning;
};

// The choice for a session described by these variables of the environment (null when unset):
// QT_QPA_PLATFORM, WAYLAND_DISPLAY, DISPLAY, XDG_SESSION_TYPE. A platform the experimenter named
// is kept.
DisplayChoice ChooseDisplay(const char *platform, const char *waylandDisplay, const char *display,
                            const char *sessionType);

// Makes the choice for this program's environment before the toolkit starts: sets
// QT_QPA_PLATFORM and writes the warning, if any, to standard error.
void ChooseDisplayForThisSession();
