#pragma once

#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>

// The widgets changed since the window last made its contents visible. Painting them is left to
// the window, which does it at once when the experiment asks, with no input handled meanwhile.
class RepaintList
{
public:
    void Changed(QWidget *widget);
    // Paints every changed widget now, then forgets them; false when there was none to paint.
    bool RepaintChanged();

private:
    QList<QPointer<QWidget>> widgets;
};

// The whole program in the look of the classic Windows controls.
void UseClassicStyle();

// The controls' typeface at a point size: the design's face where the system has it, otherwise a
// plain sans-serif face of the same size.
QFont ControlFont(float points);

// The experiment hands its texts over in Windows-1252; the widgets show Unicode.
QString DisplayText(const std::string &windows1252);
std::string StoredText(const QString &display);
// The same for a text of several lines, whose line breaks (a carriage return and a line feed, or
// a carriage return alone) become the line feeds the widgets break at.
QString DisplayLines(const std::string &windows1252);
