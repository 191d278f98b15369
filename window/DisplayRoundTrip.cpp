#include "window/DisplayRoundTrip.h"

#include <QGuiApplication>

#include <cstdlib>
#include <xcb/xcb.h>

void WaitForTheDisplay()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    // The smallest request with an answer: the server sends it once it has done all before it.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}
