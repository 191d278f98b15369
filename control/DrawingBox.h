#pragma once

#include "control/Geometry.h"

// The white drawing box. Coordinates are twips of the box itself: x to the right, y downwards,
// 0, 0 at its inner top-left corner. Drawing is in black.
class DrawingBox
{
public:
    virtual ~DrawingBox() = default;
    virtual void Clear() = 0;
    virtual void DrawLine(float x1, float y1, float x2, float y2) = 0;
    // A rectangle with opposite corners (x1, y1) and (x2, y2), cut off at the box's edges.
    virtual void DrawBox(float x1, float y1, float x2, float y2) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() const = 0;
    virtual void SetFocus() = 0;
    virtual Geometry GetGeometry() const = 0;
    virtual void SetGeometry(const Geometry &geometry) = 0;
};
