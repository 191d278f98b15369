#include "window/DesktopFrame.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace {
// Replies of xcb are allocated with malloc and freed by their reader.
template<typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template<typename T> Reply<T> Take(T *reply)
{
    return Reply<T>(reply, &std::free);
}

xcb_connection_t *Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t *c, const char *name)
{
    const auto reply = Take(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The 32-bit values of a window's property of this type, or none.
std::optional<std::vector<std::uint32_t>> Property(xcb_connection_t *c, xcb_window_t window,
                                                   xcb_atom_t property, xcb_atom_t type,
                                                   std::uint32_t count)
{
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    const auto reply = Take(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, type, 0, count), nullptr));
    if (!reply || reply->type != type || reply->format != 32
        || static_cast<std::uint32_t>(xcb_get_property_value_length(reply.get())) < 4 * count)
        return std::nullopt;
    const auto *values = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    return std::vector<std::uint32_t>(values, values + count);
}

// A window manager that follows the desktop conventions names a window of its own on the root
// window, which names itself back; one that follows only the older conventions holds the
// selection WM_Sn of its screen.
bool ManagerOfScreen(xcb_connection_t *c, xcb_window_t root, int number)
{
    const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
    if (const auto child = Property(c, root, check, XCB_ATOM_WINDOW, 1)) {
        const auto self = Property(c, (*child)[0], check, XCB_ATOM_WINDOW, 1);
        if (self && (*self)[0] == (*child)[0])
            return true;
    }
    const xcb_atom_t selection = Atom(c, ("WM_S" + std::to_string(number)).c_str());
    if (selection == XCB_ATOM_NONE)
        return false;
    const auto owner
        = Take(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}
// The alpha of every pixel of a strip of a window, or none when it cannot be read.
std::optional<std::vector<std::uint8_t>> AlphaOf(xcb_connection_t *c, xcb_window_t window, int x,
                                                 int y, int width, int height)
{
    const auto image = Take(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), ~0u),
        nullptr));
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (!image || image->depth != 32
        || static_cast<std::size_t>(xcb_get_image_data_length(image.get())) < 4 * count)
        return std::nullopt;
    // Pixels of 32 bits, alpha in the most significant byte, in the server's byte order.
    const bool lowFirst = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    const std::uint8_t *bytes = xcb_get_image_data(image.get());
    std::vector<std::uint8_t> alpha(count);
    for (std::size_t k = 0; k < count; ++k)
        alpha[k] = bytes[4 * k + (lowFirst ? 3 : 0)];
    return alpha;
}

// How many pixels from the start of a strip are not wholly opaque, at most limit.
int Translucent(const std::vector<std::uint8_t> &alpha, int limit, bool fromTheEnd)
{
    int n = 0;
    while (n < limit) {
        const std::size_t at = fromTheEnd ? alpha.size() - 1 - static_cast<std::size_t>(n)
                                          : static_cast<std::size_t>(n);
        if (alpha[at] == 0xFF)
            break;
        ++n;
    }
    return n;
}

// A window manager that draws a shadow around its frame (weston's) puts the window in a frame
// window of 32-bit depth whose outer pixels are the shadow, translucent, and announces no extents:
// the frame the subject sees is the opaque part. Returns the frame without the shadow, the frame
// as it is for a frame window without an alpha channel, or none while the frame is not drawn yet.
std::optional<QMargins> WithoutShadow(xcb_connection_t *c, xcb_window_t frame, int width,
                                      int height, const QMargins &margins)
{
    const int innerWidth = width - margins.left() - margins.right();
    const int innerHeight = height - margins.top() - margins.bottom();
    if (innerWidth <= 0 || innerHeight <= 0)
        return margins;
    const auto column = AlphaOf(c, frame, margins.left() + innerWidth / 2, 0, 1, height);
    const auto row = AlphaOf(c, frame, 0, margins.top() + innerHeight / 2, width, 1);
    if (!column || !row)
        return margins;
    const QMargins shadow(
        Translucent(*row, margins.left(), false), Translucent(*column, margins.top(), false),
        Translucent(*row, margins.right(), true), Translucent(*column, margins.bottom(), true));
    if (shadow == margins && !margins.isNull())
        return std::nullopt; // nothing of the frame is drawn yet
    return margins - shadow;
}
} // namespace

namespace DesktopFrame {

bool Readable()
{
    return Connection() != nullptr;
}

bool WindowManagerRuns()
{
    xcb_connection_t *c = Connection();
    if (!c)
        return false;
    int number = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) {
        if (ManagerOfScreen(c, it.data->root, number++))
            return true;
    }
    return false;
}

std::optional<QMargins> Measure(const QWidget &widget)
{
    xcb_connection_t *c = Connection();
    if (!c || !widget.windowHandle())
        return std::nullopt;
    const auto window = static_cast<xcb_window_t>(widget.winId());
    // A window manager shows the window only once it has framed it.
    const auto attributes
        = Take(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return std::nullopt;

    // The extents it announces: left, right, top, bottom.
    if (const auto extents
        = Property(c, window, Atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 4))
        return QMargins(int((*extents)[0]), int((*extents)[2]), int((*extents)[1]),
                        int((*extents)[3]));

    // Otherwise the frame window it put the window in: the ancestor right below the root.
    const auto tree = Take(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_window_t root = tree->root;
    xcb_window_t frame = window;
    xcb_window_t parent = tree->parent;
    while (parent != root && parent != XCB_WINDOW_NONE) {
        frame = parent;
        const auto up = Take(xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr));
        if (!up)
            return std::nullopt;
        parent = up->parent;
    }
    if (frame == window)
        return QMargins(); // shown as it is: no frame
    const auto outer = Take(xcb_get_geometry_reply(c, xcb_get_geometry(c, frame), nullptr));
    const auto inner = Take(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    const auto at = Take(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr));
    if (!outer || !inner || !at)
        return std::nullopt;
    const int left = at->dst_x - outer->x;
    const int top = at->dst_y - outer->y;
    const int right = outer->width + 2 * outer->border_width - left - inner->width;
    const int bottom = outer->height + 2 * outer->border_width - top - inner->height;
    const QMargins margins(left, top, right, bottom);
    if (outer->depth != 32 || outer->border_width != 0)
        return margins;
    return WithoutShadow(c, frame, outer->width, outer->height, margins);
}

} // namespace DesktopFrame
