#pragma once

#include "FakeClock.h"
#include "FakeCommandButton.h"
#include "FakeDrawingBox.h"
#include "FakeFiles.h"
#include "FakeFormWindow.h"
#include "FakeLabel.h"
#include "FakeMessageBox.h"
#include "FakeProcessStarter.h"
#include "FakeRandomSource.h"
#include "FakeTextBox.h"

#include "control/Form1.h"
#include "control/TestingStation.h"

#include <memory>
#include <string>

// A whole testing station made of fakes, with the design geometry of the window, and the Form1
// that runs on it. The program folder is "/lab".
struct FakeStation
{
    FakeStation();

    // The window and its controls at their design places and fonts, as a station puts them back
    // before the window is laid out again.
    void PutAtDesign();

    // Puts a file into the program folder.
    void Put(const std::string &name, const std::string &contents)
    {
        files.disk[folder + "/" + name] = contents;
    }
    // What the program folder's file holds now.
    std::string file(const std::string &name) { return files.disk[folder + "/" + name]; }
    // The control that last took the focus.
    const void *focused = nullptr;

    const std::string folder = "/lab";
    FakeFormWindow window;
    FakeLabel lblPresentWord;
    FakeDrawingBox Picture1;
    FakeTextBox txtNumberBox;
    FakeCommandButton cmdNext;
    FakeLabel lblInstructions;
    FakeCommandButton cmdExit;
    FakeMessageBox messageBox;
    FakeClock clock;
    FakeFiles files;
    FakeProcessStarter processes;
    FakeRandomSource random;
    TestingStation station;
    std::unique_ptr<Form1> form;
};
