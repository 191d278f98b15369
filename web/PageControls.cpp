/*
 * Hands every setting the experiment makes on a control to the page under the control's number,
 * and keeps places, font sizes, enabled states and label texts, so that those getters answer with
 * what was set without asking the page. Texts are Windows-1252 on the experiment's side and UTF-8
 * on the page's, and are converted here.
 */
#include "web/PageControls.h"

#include "text/Windows1252.h"
#include "web/PageBridge.h"

namespace {
void Place(int control, const Geometry &g)
{
    PageBridge::SetGeometry(control, g.left, g.top, g.width, g.height);
}
} // namespace

PageLabel::PageLabel(int control, float fontPoints)
    : id(control)
    , points(fontPoints)
{
    // Sent at once, so the page and FontSize() agree before any layout; no place is sent until
    // SetGeometry.
    PageBridge::SetFontSize(id, points);
}

void PageLabel::SetText(const std::string &text)
{
    shown = text;
    PageBridge::SetText(id, Windows1252ToUtf8(text));
}

void PageLabel::SetAlignment(Alignment alignment)
{
    aligned = alignment;
    // The page knows only centred or not: every alignment but Centre arrives as false.
    PageBridge::SetAlignment(id, alignment == Alignment::Centre);
}

void PageLabel::SetGeometry(const Geometry &geometry)
{
    place = geometry;
    Place(id, place);
}

void PageLabel::SetFontSize(float size)
{
    points = size;
    PageBridge::SetFontSize(id, points);
}

PageNumberBox::PageNumberBox(float fontPoints)
    : points(fontPoints)
{
    PageBridge::SetFontSize(TxtNumberBox, points);
}

void PageNumberBox::SetText(const std::string &text)
{
    // No copy is kept, since the subject's typing would make it stale; Text() asks the page.
    PageBridge::SetText(TxtNumberBox, Windows1252ToUtf8(text));
}

std::string PageNumberBox::Text() const
{
    return Utf8ToWindows1252(PageBridge::TextOf(TxtNumberBox));
}

void PageNumberBox::SetEnabled(bool on)
{
    // The flag starts true without the page being told, so the page's box has to start enabled
    // too.
    enabled = on;
    PageBridge::SetEnabled(TxtNumberBox, on);
}

void PageNumberBox::SetFocus()
{
    PageBridge::SetFocus(TxtNumberBox);
}

void PageNumberBox::SetTextColour(std::uint32_t rgb)
{
    PageBridge::SetTextColour(TxtNumberBox, rgb);
}

void PageNumberBox::SetGeometry(const Geometry &geometry)
{
    place = geometry;
    Place(TxtNumberBox, place);
}

void PageNumberBox::SetFontSize(float size)
{
    points = size;
    PageBridge::SetFontSize(TxtNumberBox, points);
}

PageButton::PageButton(int control, float fontPoints)
    : id(control)
    , points(fontPoints)
{
    PageBridge::SetFontSize(id, points);
}

void PageButton::SetGeometry(const Geometry &geometry)
{
    place = geometry;
    Place(id, place);
}

void PageButton::SetFontSize(float size)
{
    points = size;
    PageBridge::SetFontSize(id, points);
}

void PageDrawingBox::Clear()
{
    PageBridge::ClearBox();
}

void PageDrawingBox::DrawLine(float x1, float y1, float x2, float y2)
{
    PageBridge::DrawLine(x1, y1, x2, y2);
}

void PageDrawingBox::DrawBox(float x1, float y1, float x2, float y2)
{
    PageBridge::DrawBar(x1, y1, x2, y2);
}

void PageDrawingBox::SetEnabled(bool on)
{
    enabled = on;
    PageBridge::SetEnabled(Picture1Box, on);
}

void PageDrawingBox::SetFocus()
{
    PageBridge::SetFocus(Picture1Box);
}

void PageDrawingBox::SetGeometry(const Geometry &geometry)
{
    // This moves the box only; veltran_screen_changed scales what is already drawn, after the new
    // layout.
    place = geometry;
    Place(Picture1Box, place);
}

void PageWindow::SetOuterGeometry(const Geometry &geometry)
{
    outer = geometry;
    PageBridge::SetOuter(outer.left, outer.top, outer.width, outer.height);
}

float PageWindow::ScreenWidth() const
{
    // Asked anew at each call, so a layout after a zoom or a resize gets the new width.
    return PageBridge::PageWidthTwips();
}

float PageWindow::ScreenHeight() const
{
    return PageBridge::PageHeightTwips();
}

void PageWindow::MakeVisible()
{
    // Leaves a change waiting to be shown, so the next clock reading waits for its frame and gives
    // the moment the subject saw it.
    PageBridge::Changed();
}

void PageWindow::EndProgram(int status)
{
    PageBridge::Ended(status);
}

void PageMessageBox::Show(const std::string &text)
{
    PageBridge::ShowMessageBox(Windows1252ToUtf8(text));
}
