/*
 * Keeps the experiment's layout code free of any toolkit when it places and scales a button.
 */
#pragma once

#include "control/Geometry.h"

class CommandButton
{
public:
    virtual ~CommandButton() = default;
    virtual Geometry GetGeometry() const = 0;
    virtual void SetGeometry(const Geometry &geometry) = 0;
    virtual float FontSize() const = 0;
    virtual void SetFontSize(float points) = 0;
};
