#pragma once

#include <QString>

// Starts the experiment program of a study folder, on its own: it goes on when whoever started it
// ends. Returns what keeps it from starting, to be shown as it stands, or an empty text once it
// runs. Nothing of the experiment is decided here: the program reads its folder itself.
QString StartStudy(const QString &folder);
