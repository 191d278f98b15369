/*
 * Wires the fakes into one TestingStation and puts a Form1 on it. The constructor places the
 * controls as designed, then connects the focus sinks and writes the word lists, and makes the
 * form last, so that it meets a complete station.
 */
#include "FakeStation.h"

#include "control/FormDesign.h"

namespace {
// The fake system's default font.
constexpr float DefaultFontPoints = 8;

float FontPoints(const ControlDesign &control)
{
    // A control designed with the system font counts as 8 points; another keeps its own size.
    return control.font.IsSystemDefault() ? DefaultFontPoints : control.font.points;
}
} // namespace

FakeStation::FakeStation()
    : station {window,  lblPresentWord, Picture1, txtNumberBox, cmdNext,   lblInstructions,
               cmdExit, messageBox,     clock,    files,        processes, random}
{
    PutAtDesign();
    // Both controls write to the same pointer, so it tells which took the focus last.
    txtNumberBox.focusSink = &focused;
    Picture1.focusSink = &focused;
    // Word lists enough for a run: one test item and one filler.
    Put("testitems.txt", "toip\ttoing\tlvog\t2.5\r\n");
    Put("fillers.txt", "vegr\tlem\t4\r\n");
    form = std::make_unique<Form1>(station);
    form->ProgramFolder = folder;
}

void FakeStation::PutAtDesign()
{
    window.outer = FormDesign::Outer;
    lblPresentWord.place = FormDesign::lblPresentWord.place;
    lblPresentWord.font = FontPoints(FormDesign::lblPresentWord);
    Picture1.place = FormDesign::Picture1.place;
    txtNumberBox.place = FormDesign::txtNumberBox.place;
    txtNumberBox.font = FontPoints(FormDesign::txtNumberBox);
    cmdNext.place = FormDesign::cmdNext.place;
    cmdNext.font = FontPoints(FormDesign::cmdNext);
    lblInstructions.place = FormDesign::lblInstructions.place;
    lblInstructions.font = FontPoints(FormDesign::lblInstructions);
    cmdExit.place = FormDesign::cmdExit.place;
    cmdExit.font = FontPoints(FormDesign::cmdExit);
}
