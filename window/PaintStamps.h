#pragma once

#include "window/EventClock.h"

#include <cstdint>
#include <memory>
#include <optional>

struct xcb_connection_t;

// When the X server took the window's latest paint, in its own milliseconds. Behind each paint the
// toolkit has handed over, a change of a property of a small window of the program's own (never
// shown) is sent on the toolkit's connection; the server handles a client's requests in order, so
// it took the paint by the time it changed the property, and it stamps the change with its clock
// in the event it sends the program on a connection of its own.
class PaintStamps : public PaintStampSource
{
public:
    // For the toolkit's X connection; none off X, or when the server cannot be reached a second
    // time.
    static std::unique_ptr<PaintStamps> ForThisDisplay();
    // For this connection the toolkit paints on, and a second one to the same display, which
    // is taken over.
    PaintStamps(xcb_connection_t *toolkit, xcb_connection_t *own);
    ~PaintStamps() override;
    PaintStamps(const PaintStamps &) = delete;
    PaintStamps &operator=(const PaintStamps &) = delete;

    // Sends the request behind what the toolkit has sent so far, and returns at once.
    void Ask();
    // The server's stamp for the latest Ask, waiting up to a tenth of a second for it; none
    // without an Ask or an answer.
    std::optional<std::uint32_t> StampOfLastPaint() override;

private:
    xcb_connection_t *toolkit;
    xcb_connection_t *own;
    std::uint32_t window = 0;
    std::uint64_t asked = 0;
    std::uint64_t answered = 0;
    std::uint32_t lastStamp = 0;
};
