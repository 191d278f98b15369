#pragma once

#include "control/Geometry.h"

// The white drawing box. Coordinates are twips of the box itself: x to the right, y downwards,
// 0, 0 at its inner top-left corner. Drawing is in black.
class DrawingBox
{
public:
    virtual ~DrawingBox() = default;
    virtual void clear() = 0;
    virtual void drawLine(float x1, float y1, float x2, float y2) = 0;
    // A rectangle with opposite corners (x1, y1) and (x2, y2), cut off at the box's edges.
    virtual void drawBox(float x1, float y1, float x2, float y2) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    virtual void setFocus() = 0;
    virtual Geometry geometry() const = 0;
    virtual void setGeometry(const Geometry &geometry) = 0;
};
