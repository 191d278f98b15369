#pragma once

// Position and size of a control (or the outer window) in twips, 1/1440 inch, held in single
// precision exactly as the layout code reads and scales them.
struct Geometry
{
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;
};
