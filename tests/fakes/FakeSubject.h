#pragma once

#include "FakeStation.h"

#include <string>

// A subject at a fake station: waits, types, draws and presses Next through the same entry points
// the window uses.
struct FakeSubject
{
    explicit FakeSubject(FakeStation &s)
        : station(s)
    {
    }

    void wait(double seconds) { station.clock.advance(seconds); }
    void pressNext(double afterSeconds = 0)
    {
        wait(afterSeconds);
        station.form->OnNextClick();
    }
    void type(const std::string &text) { station.txtNumberBox.shown = text; }
    // Types the text, then Enter.
    void enter(const std::string &text, double afterSeconds = 0)
    {
        type(text);
        wait(afterSeconds);
        station.form->OnNumberBoxKey(13);
    }
    // Presses at (x, y), drags right by length twips in a few moves, releases after the seconds.
    void draw(float length, double afterSeconds = 0, float x = 300, float y = 1000)
    {
        Form1 &f = *station.form;
        f.OnPictureMouseDown(1, 0, x, y);
        for (int i = 1; i <= 4; ++i)
            f.OnPictureMouseMove(1, 0, x + length * static_cast<float>(i) / 4, y);
        wait(afterSeconds);
        f.OnPictureMouseUp(1, 0, x + length, y);
    }
    // Presses Next until the step number reaches the target (no response given on the way).
    void pressUntilStep(int step)
    {
        while (station.form->StepNumber < step && !station.form->HasEnded())
            pressNext();
    }

    FakeStation &station;
};
