#pragma once

#include "control/DrawingBox.h"
#include "window/TwipsGrid.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class RepaintList;

// The white drawing box. It keeps the lines and bars drawn since it was last cleared, in its own
// twips, and paints them in black at the screen's pixels inside its sunken frame. Mouse presses,
// movements and releases are reported in the same twips, counted from the inner corner; after a
// press in the box its movements and its release keep coming while the button is held, wherever
// the mouse goes. A disabled box reports nothing.
class DrawingWidget : public QWidget
{
public:
    // Width of the sunken frame around the drawing area, in pixels.
    static constexpr int FrameWidth = 2;

    struct Shape
    {
        bool isBar;
        float x1, y1, x2, y2;
    };
    // button and shift as the experiment counts them: left 1, right 2, middle 4, the further
    // buttons 8 (back), 16 (forward) and up; Shift 1, Ctrl 2, Alt 4. x and y in twips.
    using MouseHandler = std::function<void(int button, int shift, float x, float y)>;

    DrawingWidget(QWidget *parent, const TwipsGrid &grid);

    const std::vector<Shape> &Shapes() const { return drawn; }
    void ClearShapes();
    void AddShape(const Shape &shape);

    MouseHandler onPress;
    MouseHandler onMove;
    MouseHandler onRelease;
    // The display server's time of the mouse event being reported.
    std::uint32_t eventStamp = 0;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // The box shows no sign of the focus, so gaining or losing it repaints nothing.
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void Report(const MouseHandler &handler, int button, const QMouseEvent &event);
    QPoint ToPixels(float x, float y) const;

    const TwipsGrid &grid;
    std::vector<Shape> drawn;
};

class WindowDrawingBox : public DrawingBox
{
public:
    WindowDrawingBox(QWidget *parent, const TwipsGrid &grid, RepaintList &repaints);

    void Clear() override;
    void DrawLine(float x1, float y1, float x2, float y2) override;
    void DrawBox(float x1, float y1, float x2, float y2) override;
    void SetEnabled(bool enabled) override;
    bool IsEnabled() const override;
    void SetFocus() override;
    Geometry GetGeometry() const override;
    void SetGeometry(const Geometry &geometry) override;

    DrawingWidget &Widget() const { return *box; }

private:
    DrawingWidget *box;
    const TwipsGrid &grid;
    RepaintList &repaints;
    Geometry place;
};
