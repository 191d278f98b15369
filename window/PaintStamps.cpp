/*
 * Finds out when the X server took a paint, by changing a property right behind it and reading the
 * time in the notice of that change. The change goes out on the toolkit's connection, so the
 * server handles it after the requests sent there before. The notice comes back on a second
 * connection, which leaves the toolkit's event queue alone. Each Ask adds one expected notice, and
 * StampOfLastPaint waits until all have come.
 */
#include "window/PaintStamps.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <xcb/xcb.h>

namespace {
constexpr auto LongestWait = std::chrono::milliseconds(100);
} // namespace

std::unique_ptr<PaintStamps> PaintStamps::ForThisDisplay()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *toolkit = x11 ? x11->connection() : nullptr;
    if (!toolkit)
        return nullptr;
    // The display the toolkit opened (its -display option, or DISPLAY).
    Display *display = x11->display();
    xcb_connection_t *own = xcb_connect(display ? XDisplayString(display) : nullptr, nullptr);
    if (xcb_connection_has_error(own)) {
        // A failed connect still returns an object, which has to be released.
        xcb_disconnect(own);
        return nullptr;
    }
    auto stamps = std::make_unique<PaintStamps>(toolkit, own);
    // A server that does not answer is not asked again.
    stamps->Ask();
    // Returning here destroys the object, which closes its own connection.
    if (!stamps->StampOfLastPaint())
        return nullptr;
    return stamps;
}

PaintStamps::PaintStamps(xcb_connection_t *toolkitConnection, xcb_connection_t *ownConnection)
    : toolkit(toolkitConnection)
    , own(ownConnection)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(own)).data;
    window = xcb_generate_id(own);
    // The server sends property notices only to connections that select them, here the second one.
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Made before the toolkit's first request names it.
    std::free(xcb_request_check(own,
                                xcb_create_window_checked(own, 0, window, screen->root, 0, 0, 1, 1,
                                                          0, XCB_WINDOW_CLASS_INPUT_ONLY,
                                                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                                                          &events)));
}

PaintStamps::~PaintStamps()
{
    // This also removes the window on the server; the toolkit's connection is not owned and stays
    // open.
    xcb_disconnect(own);
}

void PaintStamps::Ask()
{
    if (xcb_connection_has_error(toolkit) || xcb_connection_has_error(own))
        return;
    // Appending nothing leaves the property as it was; the server tells the change all the same.
    xcb_change_property(toolkit, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        0, nullptr);
    xcb_flush(toolkit);
    ++asked;
}

std::optional<std::uint32_t> PaintStamps::StampOfLastPaint()
{
    if (asked == 0)
        return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + LongestWait;
    // Notices missed by a timed-out call still count: with 3 asked and 1 answered, two more are
    // read and the last one's time is returned.
    while (answered < asked) {
        xcb_generic_event_t *event = xcb_poll_for_event(own);
        if (!event) {
            if (xcb_connection_has_error(own))
                return std::nullopt;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            // The cast above rounds down, so 3.7 ms left polls for 4, not 3.
            pollfd readable {xcb_get_file_descriptor(own), POLLIN, 0};
            ::poll(&readable, 1, static_cast<int>(left.count()) + 1);
            continue;
        }
        // The top bit only marks events sent by another client.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (change->window == window) {
                ++answered;
                lastStamp = change->time;
            }
        }
        std::free(event);
    }
    return lastStamp;
}
