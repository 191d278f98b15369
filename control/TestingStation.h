#pragma once

class Label;
class TextBox;
class CommandButton;
class DrawingBox;
class FormWindow;
class MessageBox;
class Clock;
class Files;
class ProcessStarter;
class RandomSource;

// Everything the experiment reaches outside itself at one testing station: the window and its six
// controls, the modal message box, the clock, the program folder's files, process start and the
// random source. The real program wires Qt widgets and system services in; tests wire fakes.
struct TestingStation
{
    FormWindow &window;
    Label &lblPresentWord;
    DrawingBox &Picture1;
    TextBox &txtNumberBox;
    CommandButton &cmdNext;
    Label &lblInstructions;
    CommandButton &cmdExit;
    MessageBox &messageBox;
    Clock &clock;
    Files &files;
    ProcessStarter &processes;
    RandomSource &random;
};
