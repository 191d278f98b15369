#include "FakeStation.h"

FakeStation::FakeStation()
    : station {window,  lblPresentWord, Picture1, txtNumberBox, cmdNext,   lblInstructions,
               cmdExit, messageBox,     clock,    files,        processes, random}
{
    putAtDesign();
    txtNumberBox.focusSink = &focused;
    Picture1.focusSink = &focused;
    // Word lists enough for a run: one test item and one filler.
    put("testitems.txt", "toip\ttoing\tlvog\t2.5\r\n");
    put("fillers.txt", "vegr\tlem\t4\r\n");
    form = std::make_unique<Form1>(station);
    form->ProgramFolder = folder;
}

void FakeStation::putAtDesign()
{
    window.outer = {0, 0, 15225, 13335};
    lblPresentWord.place = {3480, 240, 7455, 855};
    lblPresentWord.font = 24;
    Picture1.place = {360, 1320, 14415, 2535};
    txtNumberBox.place = {5160, 4080, 2295, 855};
    txtNumberBox.font = 24;
    cmdNext.place = {7560, 4080, 2295, 855};
    cmdNext.font = 13.5f;
    lblInstructions.place = {1920, 5640, 11175, 6735};
    lblInstructions.font = 13.5f;
    cmdExit.place = {16200, 12240, 1575, 495};
    cmdExit.font = 8;
}
