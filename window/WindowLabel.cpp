#include "window/WindowLabel.h"

#include "window/ControlSupport.h"

#include <QLabel>

WindowLabel::WindowLabel(QWidget *parent, const TwipsGrid &g, RepaintList &r, Alignment alignment,
                         float fontPoints)
    : label(new QLabel(parent))
    , grid(g)
    , repaints(r)
    , points(fontPoints)
{
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFocusPolicy(Qt::NoFocus);
    label->setFont(ControlFont(points));
    setAlignment(alignment);
}

void WindowLabel::setText(const std::string &text)
{
    shown = text;
    label->setText(DisplayLines(text));
    repaints.changed(label);
}

std::string WindowLabel::text() const
{
    return shown;
}

void WindowLabel::setAlignment(Alignment alignment)
{
    const Qt::Alignment across = alignment == Alignment::Centre ? Qt::AlignHCenter : Qt::AlignLeft;
    label->setAlignment(across | Qt::AlignTop);
    repaints.changed(label);
}

Geometry WindowLabel::geometry() const
{
    return place;
}

void WindowLabel::setGeometry(const Geometry &geometry)
{
    place = geometry;
    label->setGeometry(grid.pixels(geometry));
    repaints.changed(label);
}

float WindowLabel::fontSize() const
{
    return points;
}

void WindowLabel::setFontSize(float size)
{
    points = size;
    label->setFont(ControlFont(points));
    repaints.changed(label);
}
