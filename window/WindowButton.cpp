/*
 * Wraps a push button, keeping its place in twips and handing its clicks to a callback. Each input
 * event is stamped before the base class handles it, so the callback can read the stamp of the
 * event that made the click. Changes of place or font size are passed to the repaint list.
 */
#include "window/WindowButton.h"

#include "window/ControlSupport.h"

#include <QInputEvent>

bool StampedPushButton::event(QEvent *event)
{
    if (const auto *input = dynamic_cast<const QInputEvent *>(event))
        stamp = static_cast<std::uint32_t>(input->timestamp());
    return QPushButton::event(event);
}

WindowButton::WindowButton(QWidget *parent, const QString &caption, const TwipsGrid &g,
                           RepaintList &r, float fontPoints)
    : button(new StampedPushButton(caption, parent))
    , grid(g)
    , repaints(r)
    , points(fontPoints)
{
    button->setFocusPolicy(Qt::StrongFocus);
    // A button with the focus is pressed by Enter as well as by Space.
    button->setAutoDefault(true);
    // With a size of zero or less the default font stays, and FontSize reports that font's own
    // size.
    if (fontPoints > 0)
        button->setFont(ControlFont(points));
    else
        points = static_cast<float>(button->font().pointSizeF());
    // The callback is looked up at each click, so it may be set after construction or left empty.
    QObject::connect(button, &QPushButton::clicked, button, [this] {
        if (onClick)
            onClick();
    });
}

Geometry WindowButton::GetGeometry() const
{
    return place;
}

void WindowButton::SetGeometry(const Geometry &geometry)
{
    place = geometry;
    button->setGeometry(grid.Pixels(geometry));
    repaints.Changed(button);
}

float WindowButton::FontSize() const
{
    return points;
}

void WindowButton::SetFontSize(float size)
{
    points = size;
    // Only the size changes, so a button on the system's default font keeps its face.
    QFont font = button->font();
    font.setPointSizeF(static_cast<double>(points));
    button->setFont(font);
    repaints.Changed(button);
}
