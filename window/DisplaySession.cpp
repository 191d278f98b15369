/*
 * Picks the platform the toolkit is asked for from four environment variables. ChooseDisplay only
 * decides, from the strings it is handed; ChooseDisplayForThisSession feeds it the real
 * environment and carries out the result. Qt reads QT_QPA_PLATFORM while the application object is
 * built, so that call has to come before it.
 */
#include "window/DisplaySession.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {
// A variable set to an empty string counts as unset.
bool Given(const char *value)
{
    return value != nullptr && *value != '\0';
}

const char *const Unplaced
    = "veltran: this is a Wayland session without XWayland (WAYLAND_DISPLAY is set, DISPLAY is "
      "not). Under Wayland a window cannot place itself: the window is shown where the desktop "
      "puts it, not centred, and on a screen too low for it its title bar may lie off the screen. "
      "Start the program in a session that offers XWayland, or in an X session, for it to be "
      "placed.";
} // namespace

DisplayChoice ChooseDisplay(const char *platform, const char *waylandDisplay, const char *display,
                            const char *sessionType)
{
    if (Given(platform)) {
        // The experimenter's own choice stands; on Wayland it is told what that means.
        if (std::string_view(platform).substr(0, 7) == "wayland")
            return {"", Unplaced};
        return {};
    }
    // The session type alone selects nothing: with "wayland" there but neither display variable
    // given, both tests below fail and the toolkit chooses for itself, without a warning.
    const bool wayland = Given(waylandDisplay)
        || (Given(sessionType) && std::string_view(sessionType) == "wayland");
    if (wayland && Given(display))
        return {"xcb", ""};
    if (Given(waylandDisplay))
        return {"wayland", Unplaced};
    return {};
}

void ChooseDisplayForThisSession()
{
    const DisplayChoice choice
        = ChooseDisplay(std::getenv("QT_QPA_PLATFORM"), std::getenv("WAYLAND_DISPLAY"),
                        std::getenv("DISPLAY"), std::getenv("XDG_SESSION_TYPE"));
    if (!choice.platform.empty())
        ::setenv("QT_QPA_PLATFORM", choice.platform.c_str(), 1);
    if (!choice.warning.empty())
        std::fprintf(stderr, "%s\n", choice.warning.c_str());
}
