/*
 * Lets layout code move and resize a button and its font; clicks reach Form1 separately.
 */
#pragma once

#include "control/Geometry.h"

class CommandButton
{
public:
    virtual ~CommandButton() = default;
    virtual Geometry geometry() const = 0;
    virtual void setGeometry(const Geometry &geometry) = 0;
    virtual float fontSize() const = 0;
    virtual void setFontSize(float points) = 0;
};
