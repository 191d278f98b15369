#pragma once

#include <QIcon>

// The program's own icon, at every size it was drawn at, from the program's resources.
QIcon ProgramIcon();
