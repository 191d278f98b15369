#include "window/WindowDrawingBox.h"

#include "window/ControlSupport.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

namespace {
// Left 1, right 2 and middle 4, as the experiment counts them, and every further button of the
// mouse (back, forward and the rest) a code of its own above them: any button draws.
int ButtonCode(Qt::MouseButtons buttons)
{
    return static_cast<int>((buttons & Qt::AllButtons).toInt());
}

int ShiftCode(Qt::KeyboardModifiers modifiers)
{
    int code = 0;
    if (modifiers & Qt::ShiftModifier)
        code |= 1;
    if (modifiers & Qt::ControlModifier)
        code |= 2;
    if (modifiers & Qt::AltModifier)
        code |= 4;
    return code;
}
} // namespace

DrawingWidget::DrawingWidget(QWidget *parent, const TwipsGrid &g)
    : QWidget(parent)
    , grid(g)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Movements over the box are reported with no button held too; what they mean is the
    // experiment's to decide.
    setMouseTracking(true);
}

void DrawingWidget::ClearShapes()
{
    drawn.clear();
    update();
}

void DrawingWidget::AddShape(const Shape &shape)
{
    drawn.push_back(shape);
    update();
}

QPoint DrawingWidget::ToPixels(float x, float y) const
{
    return QPoint(FrameWidth + grid.PixelsX(static_cast<double>(x)),
                  FrameWidth + grid.PixelsY(static_cast<double>(y)));
}

void DrawingWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect inner = rect().adjusted(FrameWidth, FrameWidth, -FrameWidth, -FrameWidth);
    painter.fillRect(rect(), Qt::white);
    qDrawWinPanel(&painter, rect(), palette(), true);
    painter.setClipRect(inner);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 0));
    for (const Shape &shape : drawn) {
        const QPoint from = ToPixels(shape.x1, shape.y1);
        const QPoint to = ToPixels(shape.x2, shape.y2);
        if (shape.isBar)
            // Both corners' pixels belong to the bar, so a bar thinner than a pixel still shows.
            painter.fillRect(QRect(from, to).normalized(), Qt::black);
        else
            painter.drawLine(from, to);
    }
}

void DrawingWidget::focusInEvent(QFocusEvent *event)
{
    event->accept();
}

void DrawingWidget::focusOutEvent(QFocusEvent *event)
{
    event->accept();
}

void DrawingWidget::Report(const MouseHandler &handler, int button, const QMouseEvent &event)
{
    // A disabled box reports nothing, not even a release that ends a press made before.
    if (!handler || !isEnabled())
        return;
    eventStamp = static_cast<std::uint32_t>(event.timestamp());
    const QPointF at = event.position();
    handler(button, ShiftCode(event.modifiers()), grid.TwipsX(at.x() - FrameWidth),
            grid.TwipsY(at.y() - FrameWidth));
}

void DrawingWidget::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    Report(onPress, ButtonCode(event->button()), *event);
}

void DrawingWidget::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    Report(onMove, ButtonCode(event->buttons()), *event);
}

void DrawingWidget::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    Report(onRelease, ButtonCode(event->button()), *event);
}

WindowDrawingBox::WindowDrawingBox(QWidget *parent, const TwipsGrid &g, RepaintList &r)
    : box(new DrawingWidget(parent, g))
    , grid(g)
    , repaints(r)
{
}

void WindowDrawingBox::Clear()
{
    // An empty box cleared again needs no repaint (see WindowLabel::SetText).
    if (box->Shapes().empty())
        return;
    box->ClearShapes();
    repaints.Changed(box);
}

void WindowDrawingBox::DrawLine(float x1, float y1, float x2, float y2)
{
    box->AddShape({false, x1, y1, x2, y2});
    repaints.Changed(box);
}

void WindowDrawingBox::DrawBox(float x1, float y1, float x2, float y2)
{
    box->AddShape({true, x1, y1, x2, y2});
    repaints.Changed(box);
}

void WindowDrawingBox::SetEnabled(bool enabled)
{
    if (box->isEnabled() == enabled)
        return;
    box->setEnabled(enabled);
    repaints.Changed(box);
}

bool WindowDrawingBox::IsEnabled() const
{
    return box->isEnabled();
}

void WindowDrawingBox::SetFocus()
{
    if (box->hasFocus())
        return;
    // The box looks the same with the focus; the control that loses it repaints itself.
    box->setFocus(Qt::OtherFocusReason);
}

Geometry WindowDrawingBox::GetGeometry() const
{
    return place;
}

void WindowDrawingBox::SetGeometry(const Geometry &geometry)
{
    place = geometry;
    box->setGeometry(grid.Pixels(geometry));
    repaints.Changed(box);
}
