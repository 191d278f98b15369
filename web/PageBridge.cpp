/*
 * Carries calls between the C++ program and the page's VeltranPage object. The page_ functions are
 * JavaScript bodies that see only numbers, so strings cross as addresses in the program's memory
 * and flags as 0 or 1; the PageBridge functions wrap them in C++ types. Most calls return at once,
 * but those declared with EM_ASYNC_JS suspend the C++ caller until the page's promise settles,
 * while the browser goes on handling events.
 */
#include "web/PageBridge.h"

#include <cstdlib>
#include <emscripten.h>

// clang-format off
EM_JS(void, page_set_text, (int control, const char *text), {
    VeltranPage.setText(control, UTF8ToString(text));
});
EM_JS(void, page_set_alignment, (int control, int centred), {
    VeltranPage.setAlignment(control, centred !== 0);
});
EM_JS(void, page_set_geometry, (int control, float left, float top, float width, float height), {
    VeltranPage.setGeometry(control, left, top, width, height);
});
EM_JS(void, page_set_font_size, (int control, float points), {
    VeltranPage.setFontSize(control, points);
});
EM_JS(void, page_set_enabled, (int control, int enabled), {
    VeltranPage.setEnabled(control, enabled !== 0);
});
EM_JS(void, page_set_focus, (int control), {
    VeltranPage.setFocus(control);
});
EM_JS(void, page_set_text_colour, (int control, unsigned rgb), {
    VeltranPage.setTextColour(control, rgb);
});
// Hands the page's text over in a block from the program's own heap, which the caller must free.
// lengthBytesUTF8 leaves out the closing NUL, hence the extra byte: "é" takes 2 bytes and needs 3.
EM_JS(char *, page_text_of, (int control), {
    const text = VeltranPage.textOf(control);
    const size = lengthBytesUTF8(text) + 1;
    const bytes = _malloc(size);
    stringToUTF8(text, bytes, size);
    return bytes;
});
EM_JS(void, page_clear_box, (), {
    VeltranPage.clearBox();
});
EM_JS(void, page_draw_line, (float x1, float y1, float x2, float y2), {
    VeltranPage.drawLine(x1, y1, x2, y2);
});
EM_JS(void, page_draw_bar, (float x1, float y1, float x2, float y2), {
    VeltranPage.drawBar(x1, y1, x2, y2);
});
EM_JS(void, page_scale_drawing, (float factor), {
    VeltranPage.scaleDrawing(factor);
});
EM_JS(void, page_set_outer, (float left, float top, float width, float height), {
    VeltranPage.setOuter(left, top, width, height);
});
EM_JS(float, page_width_twips, (), {
    return VeltranPage.pageWidthTwips();
});
EM_JS(float, page_height_twips, (), {
    return VeltranPage.pageHeightTwips();
});
EM_JS(void, page_changed, (), {
    VeltranPage.changed();
});
EM_JS(void, page_ended, (int status), {
    VeltranPage.ended(status);
});
// The text is turned into a JavaScript string before the wait begins, so the program's memory is
// not read again afterwards.
EM_ASYNC_JS(void, page_message_box, (const char *text), {
    await VeltranPage.messageBox(UTF8ToString(text));
});
EM_JS(double, page_moment_now, (), {
    return VeltranPage.momentNow();
});
EM_ASYNC_JS(double, page_moment_of_frame, (), {
    return await VeltranPage.momentOfFrame();
});
// The name crosses as raw bytes with a length, without being decoded here. slice excludes its end
// and makes a copy: 10 bytes at address 1000 are slice(1000, 1010), and the page's copy stays
// unchanged when the program reuses that memory.
EM_JS(double, page_play, (const char *name, int size), {
    return VeltranPage.play(HEAPU8.slice(name, name + size));
});
// The page works on its own copy of the bytes during the wait, so later changes to the program's
// memory do not reach the record being kept.
EM_ASYNC_JS(int, page_keep_record, (const char *bytes, int size), {
    return await VeltranPage.keepRecord(HEAPU8.slice(bytes, bytes + size));
});
// clang-format on

namespace PageBridge {
void SetText(int control, const std::string &utf8)
{
    // The text is read up to its first NUL, so anything after a NUL within the string is not
    // shown.
    page_set_text(control, utf8.c_str());
}
void SetAlignment(int control, bool centred)
{
    page_set_alignment(control, centred ? 1 : 0);
}
void SetGeometry(int control, float left, float top, float width, float height)
{
    page_set_geometry(control, left, top, width, height);
}
void SetFontSize(int control, float points)
{
    page_set_font_size(control, points);
}
void SetEnabled(int control, bool enabled)
{
    page_set_enabled(control, enabled ? 1 : 0);
}
void SetFocus(int control)
{
    page_set_focus(control);
}
void SetTextColour(int control, unsigned rgb)
{
    page_set_text_colour(control, rgb);
}
std::string TextOf(int control)
{
    char *bytes = page_text_of(control);
    std::string text(bytes);
    // The block came from _malloc in page_text_of, which is the same heap; it may go only after
    // text has copied it.
    std::free(bytes);
    return text;
}
void ClearBox()
{
    page_clear_box();
}
void DrawLine(float x1, float y1, float x2, float y2)
{
    page_draw_line(x1, y1, x2, y2);
}
void DrawBar(float x1, float y1, float x2, float y2)
{
    page_draw_bar(x1, y1, x2, y2);
}
void ScaleDrawing(float factor)
{
    page_scale_drawing(factor);
}
void SetOuter(float left, float top, float width, float height)
{
    page_set_outer(left, top, width, height);
}
float PageWidthTwips()
{
    return page_width_twips();
}
float PageHeightTwips()
{
    return page_height_twips();
}
void Changed()
{
    page_changed();
}
void Ended(int status)
{
    page_ended(status);
}
void ShowMessageBox(const std::string &utf8)
{
    // Returns only once the page's message box promise has settled, so code after this call runs
    // after the box is done with.
    page_message_box(utf8.c_str());
}
double Moment()
{
    // A negative reading means a change waits to be shown: the frame that shows it is waited for.
    const double now = page_moment_now();
    // Only the second branch suspends the caller; a reading of 0 or more is returned without
    // giving the browser a turn.
    return now >= 0 ? now : page_moment_of_frame();
}
double Play(const std::string &fileName)
{
    return page_play(fileName.data(), static_cast<int>(fileName.size()));
}
int KeepRecord(const std::string &bytes)
{
    // Passing the size lets a record hold NUL bytes, and the result arrives only when the page has
    // finished with it.
    return page_keep_record(bytes.data(), static_cast<int>(bytes.size()));
}
} // namespace PageBridge
