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
class ResultsJournal;
class SoundOutput;

// Everything the experiment reaches outside itself at one testing station: the window and its six
// controls, the modal message box, the clock, the program folder's files, process start, the
// random source, and where the records go and how the words sound. The real program wires Qt
// widgets and system services in; tests wire fakes. A station that names no journal keeps the
// records in the program folder's Results.txt through its files, and one that names no sound output
// has the player program play through its process start, as a desktop does.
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
    ResultsJournal *journal = nullptr;
    SoundOutput *sound = nullptr;
};
