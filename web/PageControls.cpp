#include "web/PageControls.h"

#include "text/Windows1252.h"
#include "web/PageBridge.h"

namespace {
void Place(int control, const Geometry &g)
{
    PageBridge::setGeometry(control, g.left, g.top, g.width, g.height);
}
} // namespace

PageLabel::PageLabel(int control, float fontPoints)
    : id(control)
    , points(fontPoints)
{
    PageBridge::setFontSize(id, points);
}

void PageLabel::setText(const std::string &text)
{
    shown = text;
    PageBridge::setText(id, Windows1252ToUtf8(text));
}

void PageLabel::setAlignment(Alignment alignment)
{
    aligned = alignment;
    PageBridge::setAlignment(id, alignment == Alignment::Centre);
}

void PageLabel::setGeometry(const Geometry &geometry)
{
    place = geometry;
    Place(id, place);
}

void PageLabel::setFontSize(float size)
{
    points = size;
    PageBridge::setFontSize(id, points);
}

PageNumberBox::PageNumberBox(float fontPoints)
    : points(fontPoints)
{
    PageBridge::setFontSize(TxtNumberBox, points);
}

void PageNumberBox::setText(const std::string &text)
{
    PageBridge::setText(TxtNumberBox, Windows1252ToUtf8(text));
}

std::string PageNumberBox::text() const
{
    return Utf8ToWindows1252(PageBridge::textOf(TxtNumberBox));
}

void PageNumberBox::setEnabled(bool on)
{
    enabled = on;
    PageBridge::setEnabled(TxtNumberBox, on);
}

void PageNumberBox::setFocus()
{
    PageBridge::setFocus(TxtNumberBox);
}

void PageNumberBox::setTextColour(std::uint32_t rgb)
{
    PageBridge::setTextColour(TxtNumberBox, rgb);
}

void PageNumberBox::setGeometry(const Geometry &geometry)
{
    place = geometry;
    Place(TxtNumberBox, place);
}

void PageNumberBox::setFontSize(float size)
{
    points = size;
    PageBridge::setFontSize(TxtNumberBox, points);
}

PageButton::PageButton(int control, float fontPoints)
    : id(control)
    , points(fontPoints)
{
    PageBridge::setFontSize(id, points);
}

void PageButton::setGeometry(const Geometry &geometry)
{
    place = geometry;
    Place(id, place);
}

void PageButton::setFontSize(float size)
{
    points = size;
    PageBridge::setFontSize(id, points);
}

void PageDrawingBox::clear()
{
    PageBridge::clearBox();
}

void PageDrawingBox::drawLine(float x1, float y1, float x2, float y2)
{
    PageBridge::drawLine(x1, y1, x2, y2);
}

void PageDrawingBox::drawBox(float x1, float y1, float x2, float y2)
{
    PageBridge::drawBar(x1, y1, x2, y2);
}

void PageDrawingBox::setEnabled(bool on)
{
    enabled = on;
    PageBridge::setEnabled(Picture1Box, on);
}

void PageDrawingBox::setFocus()
{
    PageBridge::setFocus(Picture1Box);
}

void PageDrawingBox::setGeometry(const Geometry &geometry)
{
    place = geometry;
    Place(Picture1Box, place);
}

void PageWindow::setOuterGeometry(const Geometry &geometry)
{
    outer = geometry;
    PageBridge::setOuter(outer.left, outer.top, outer.width, outer.height);
}

float PageWindow::screenWidth() const
{
    return PageBridge::pageWidthTwips();
}

float PageWindow::screenHeight() const
{
    return PageBridge::pageHeightTwips();
}

void PageWindow::makeVisible()
{
    PageBridge::changed();
}

void PageWindow::endProgram(int status)
{
    PageBridge::ended(status);
}

void PageMessageBox::show(const std::string &text)
{
    PageBridge::messageBox(Windows1252ToUtf8(text));
}
