#pragma once

#include <QMargins>
#include <QWidget>

#include <optional>

// The frame that the desktop's window manager draws around a top-level window: its side borders,
// its title bar with the top border, and its bottom border, in pixels. Only an X11 desktop tells
// it; elsewhere nothing is known and the window keeps the frame it assumes.
namespace DesktopFrame {

// True when the window is on an X11 display, where the frame can be read.
bool Readable();

// True on an X11 display where a window manager runs. Without one no window has a frame.
bool WindowManagerRuns();

// The frame around the shown window once the window manager has taken it in and shown it: the
// extents it announces, or else the place of the window in the frame window it put it in, less
// the translucent shadow a frame window with an alpha channel draws around the frame (weston's).
// None while the window manager has not shown the window, or drawn its frame, yet.
std::optional<QMargins> Measure(const QWidget &window);

} // namespace DesktopFrame
