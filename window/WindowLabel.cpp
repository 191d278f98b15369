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
    SetAlignment(alignment);
}

// A control marked for repainting is painted before the step takes its onset time: only what
// really changed is marked, so the moment a stimulus is shown and the moment its onset is read
// stay as close together as the screen allows.
void WindowLabel::SetText(const std::string &text)
{
    if (text == shown && !label->text().isNull())
        return;
    shown = text;
    label->setText(DisplayLines(text));
    repaints.Changed(label);
}

std::string WindowLabel::Text() const
{
    return shown;
}

void WindowLabel::SetAlignment(Alignment alignment)
{
    const Qt::Alignment across = alignment == Alignment::Centre ? Qt::AlignHCenter : Qt::AlignLeft;
    if (label->alignment() == (across | Qt::AlignTop))
        return;
    label->setAlignment(across | Qt::AlignTop);
    repaints.Changed(label);
}

Geometry WindowLabel::GetGeometry() const
{
    return place;
}

void WindowLabel::SetGeometry(const Geometry &geometry)
{
    place = geometry;
    label->setGeometry(grid.Pixels(geometry));
    repaints.Changed(label);
}

float WindowLabel::FontSize() const
{
    return points;
}

void WindowLabel::SetFontSize(float size)
{
    points = size;
    label->setFont(ControlFont(points));
    repaints.Changed(label);
}
