#include "window/WindowNumberBox.h"

#include "window/ControlSupport.h"

#include <QKeyEvent>
#include <QPalette>

void NumberBoxEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        enterStamp = static_cast<std::uint32_t>(event->timestamp());
        if (onEnter)
            onEnter();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

WindowNumberBox::WindowNumberBox(QWidget *parent, const TwipsGrid &g, RepaintList &r,
                                 float fontPoints)
    : edit(new NumberBoxEdit(parent))
    , grid(g)
    , repaints(r)
    , points(fontPoints)
{
    edit->setAlignment(Qt::AlignCenter);
    edit->setFont(ControlFont(points));
    edit->setFocusPolicy(Qt::StrongFocus);
}

// Only what really changes is marked for repainting (see WindowLabel::setText).
void WindowNumberBox::setText(const std::string &text)
{
    const QString display = DisplayText(text);
    if (edit->text() == display)
        return;
    edit->setText(display);
    repaints.changed(edit);
}

std::string WindowNumberBox::text() const
{
    return StoredText(edit->text());
}

void WindowNumberBox::setEnabled(bool enabled)
{
    if (edit->isEnabled() == enabled)
        return;
    edit->setEnabled(enabled);
    repaints.changed(edit);
}

bool WindowNumberBox::isEnabled() const
{
    return edit->isEnabled();
}

void WindowNumberBox::setFocus()
{
    if (edit->hasFocus())
        return;
    edit->setFocus(Qt::OtherFocusReason);
    repaints.changed(edit);
}

void WindowNumberBox::setTextColour(std::uint32_t rgb)
{
    // In every state, a disabled box included: a number shown in the box while the subject
    // draws stays as readable as one being typed.
    QPalette palette = edit->palette();
    const QColor colour(static_cast<int>((rgb >> 16) & 0xFFu), static_cast<int>((rgb >> 8) & 0xFFu),
                        static_cast<int>(rgb & 0xFFu));
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Text, colour);
    edit->setPalette(palette);
    repaints.changed(edit);
}

Geometry WindowNumberBox::geometry() const
{
    return place;
}

void WindowNumberBox::setGeometry(const Geometry &geometry)
{
    place = geometry;
    edit->setGeometry(grid.pixels(geometry));
    repaints.changed(edit);
}

float WindowNumberBox::fontSize() const
{
    return points;
}

void WindowNumberBox::setFontSize(float size)
{
    points = size;
    edit->setFont(ControlFont(points));
    repaints.changed(edit);
}
