/*
 * Shows a text in a line edit and lets the subject change it. The edit itself holds the text, so
 * reading it gives what was typed as well as what was set, while place and font size are kept here
 * in twips and points. Enter is caught before the base class sees it and goes to a callback;
 * changes made through the setters are reported to the repaint list.
 */
#include "window/WindowNumberBox.h"

#include "window/ControlSupport.h"

#include <QKeyEvent>
#include <QPalette>

void NumberBoxEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        // Set before the callback runs, so that the callback can read the time of its own Enter.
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

// Only what really changes is marked for repainting (see WindowLabel::SetText).
void WindowNumberBox::SetText(const std::string &text)
{
    const QString display = DisplayText(text);
    // Compared with what the edit holds now, typing included, so a text the subject has altered is
    // set again.
    if (edit->text() == display)
        return;
    edit->setText(display);
    repaints.Changed(edit);
}

std::string WindowNumberBox::Text() const
{
    return StoredText(edit->text());
}

void WindowNumberBox::SetEnabled(bool enabled)
{
    if (edit->isEnabled() == enabled)
        return;
    edit->setEnabled(enabled);
    repaints.Changed(edit);
}

bool WindowNumberBox::IsEnabled() const
{
    return edit->isEnabled();
}

void WindowNumberBox::SetFocus()
{
    if (edit->hasFocus())
        return;
    edit->setFocus(Qt::OtherFocusReason);
    repaints.Changed(edit);
}

void WindowNumberBox::SetTextColour(std::uint32_t rgb)
{
    // In every state, a disabled box included: a number shown in the box while the subject
    // draws stays as readable as one being typed.
    QPalette palette = edit->palette();
    // The colour is 0xRRGGBB: 0xFF8000 gives red 255, green 128 and blue 0; bits above the lowest
    // 24 are ignored.
    const QColor colour(static_cast<int>((rgb >> 16) & 0xFFu), static_cast<int>((rgb >> 8) & 0xFFu),
                        static_cast<int>(rgb & 0xFFu));
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Text, colour);
    edit->setPalette(palette);
    repaints.Changed(edit);
}

Geometry WindowNumberBox::GetGeometry() const
{
    return place;
}

void WindowNumberBox::SetGeometry(const Geometry &geometry)
{
    // Kept unrounded, so that GetGeometry returns the very twips that were set.
    place = geometry;
    edit->setGeometry(grid.Pixels(geometry));
    repaints.Changed(edit);
}

float WindowNumberBox::FontSize() const
{
    return points;
}

void WindowNumberBox::SetFontSize(float size)
{
    points = size;
    edit->setFont(ControlFont(points));
    repaints.Changed(edit);
}
