#pragma once

#include <string>

// The calls from the experiment's station into the page's own script (page/station.js), which
// draws, listens and sends. Every text crosses as UTF-8 except the bytes of records and file
// names, which cross as they are.
namespace PageBridge {
// Controls, named by their place in ControlId.
void SetText(int control, const std::string &utf8);
void SetAlignment(int control, bool centred);
void SetGeometry(int control, float left, float top, float width, float height);
void SetFontSize(int control, float points);
void SetEnabled(int control, bool enabled);
void SetFocus(int control);
void SetTextColour(int control, unsigned rgb);
std::string TextOf(int control);

// The drawing box, in its own twips.
void ClearBox();
void DrawLine(float x1, float y1, float x2, float y2);
void DrawBar(float x1, float y1, float x2, float y2);
// Everything the box shows, its lengths and places multiplied by this factor.
void ScaleDrawing(float factor);

// The window: its outer place in twips, the page's size in twips, a change to be shown.
void SetOuter(float left, float top, float width, float height);
float PageWidthTwips();
float PageHeightTwips();
void Changed();
void Ended(int status);

// Waits until OK is pressed in the page's modal message box.
void ShowMessageBox(const std::string &utf8);

// The clock, in milliseconds of the page's clock (performance.now()): the moment of the input
// event being handled, when it has not been read yet; or, while a change waits to be shown, the
// moment of the frame that shows it (the step waits for that frame); or else the time now.
double Moment();

// Starts the decoded sound of this file at once; returns the moment its first sample leaves
// the output, or a negative number when the page holds no such sound.
double Play(const std::string &fileName);

// Keeps one record (without its CR LF) in the page's store and sends it; returns 0 or an error
// number of FileError when it could not be kept.
int KeepRecord(const std::string &bytes);
} // namespace PageBridge

// The controls of the window, as the page numbers them.
enum ControlId {
    LblPresentWord = 0,
    Picture1Box = 1,
    TxtNumberBox = 2,
    CmdNext = 3,
    LblInstructions = 4,
    CmdExit = 5,
};
