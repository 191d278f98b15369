/*
 * Turns the window's events into steps of the experiment, one at a time. Nearly every entry point
 * wraps its handler in RunEvent, which queues events arriving during a step; a stop signal alone
 * skips the queue. Start-up prepares layout, sound and words, then opens the journal; after that
 * each press of Next or Enter runs the script that Phase selects. EndProgram leaves a step by
 * throwing ProgramEnded, which is caught at the entry points, so the ended flag must be set before
 * the throw.
 */
#include "control/Form1.h"

#include "control/Clock.h"
#include "control/Files.h"
#include "control/FormWindow.h"
#include "control/MessageBox.h"
#include "control/StartupFailure.h"
#include "results/FileJournal.h"
#include "stimuli/PlayerProcess.h"
#include "text/NumberText.h"

#include <cmath>
#include <limits>
#include <memory>

Form1::Form1(const TestingStation &s)
    : lblPresentWord(s.lblPresentWord)
    , Picture1(s.Picture1)
    , txtNumberBox(s.txtNumberBox)
    , cmdNext(s.cmdNext)
    , lblInstructions(s.lblInstructions)
    , cmdExit(s.cmdExit)
    , station(s)
{
    if (!s.journal)
        resultsTxt = std::make_unique<FileJournal>();
    if (!s.sound)
        player = std::make_unique<PlayerProcess>();
}

// Defined here because destroying the two unique_ptr members needs the complete types, which the
// header only declares.
Form1::~Form1() = default;

ResultsJournal &Form1::Journal()
{
    // The constructor creates resultsTxt exactly when the station brings no journal, so one of the
    // two exists.
    return station.journal ? *station.journal : *resultsTxt;
}

SoundOutput &Form1::Sound()
{
    return station.sound ? *station.sound : *player;
}

void Form1::RunEvent(const std::function<void()> &handler)
{
    if (ended)
        return;
    if (handling) {
        // A step is still running (a message box is open, or a wait): this event comes after it.
        pendingEvents.push_back(handler);
        return;
    }
    handling = true;
    auto runOne = [this](const std::function<void()> &h) {
        try {
            h();
        } catch (const ProgramEnded &) {
            pendingEvents.clear();
        }
    };
    runOne(handler);
    while (!ended && !pendingEvents.empty()) {
        // Taken off the queue before it runs, so events arriving meanwhile line up behind those
        // already waiting; handling stays true until the queue is empty.
        auto next = pendingEvents.front();
        pendingEvents.pop_front();
        runOne(next);
    }
    pendingEvents.clear();
    handling = false;
}

void Form1::OnLoad()
{
    RunEvent([this] { Form_Load(); });
}

void Form1::OnNextClick()
{
    RunEvent([this] { cmdNext_Click(); });
}

bool Form1::OnNumberBoxKey(std::int16_t key)
{
    // Whether the key reaches the box is known once the handler ran. A key that has to wait behind
    // a running step is answered now: Enter is swallowed, every other key reaches the box as it
    // is. The handler keeps its own copy of the answer, so it outlives this call.
    auto swallowed = std::make_shared<bool>(key == 13);
    RunEvent([this, key, swallowed] {
        std::int16_t k = key;
        txtNumberBox_KeyPress(k);
        *swallowed = (k == 0);
    });
    return *swallowed;
}

void Form1::OnExitClick()
{
    // Like every event, Exit comes after a step that is still running (a message box is open):
    // the step finishes, its record included, then the program ends.
    RunEvent([this] { cmdExit_Click(); });
}

void Form1::OnStopSignal(int signal)
{
    if (ended)
        return;
    try {
        // Not sent through RunEvent, where it would wait behind an open message box. SIGTERM, 15,
        // gives status 143. The throw is caught here; the interrupted step stops when its MsgBox
        // returns and sees ended.
        EndProgram(128 + signal);
    } catch (const ProgramEnded &) {
    }
}

void Form1::OnWindowClose()
{
    OnExitClick();
}

void Form1::OnPictureMouseDown(int button, int shift, float x, float y)
{
    RunEvent([=, this] { Picture1_MouseDown(button, shift, x, y); });
}

void Form1::OnPictureMouseMove(int button, int shift, float x, float y)
{
    RunEvent([=, this] { Picture1_MouseMove(button, shift, x, y); });
}

void Form1::OnPictureMouseUp(int button, int shift, float x, float y)
{
    RunEvent([=, this] { Picture1_MouseUp(button, shift, x, y); });
}

void Form1::OnFrameKnown()
{
    RunEvent([this] { FitWindowToItsFrame(); });
}

void Form1::OnSoundFailure(const std::string &message)
{
    RunEvent([this, message] { MsgBox(message); });
}

void Form1::OnScreenChanged(const std::function<void()> &layOutAgain)
{
    RunEvent(layOutAgain);
}

double Form1::Timer()
{
    return station.clock.MonotonicSeconds();
}

std::string Form1::ProgramPath(const std::string &piece) const
{
    // Drops one leading separator: "/a.txt" and "a.txt" both give ProgramFolder + "/a.txt".
    if (!piece.empty() && (piece.front() == '/' || piece.front() == '\\'))
        return ProgramFolder + "/" + piece.substr(1);
    return ProgramFolder + "/" + piece;
}

void Form1::Form_Load()
{
    try {
        LayOutForScreen();
        StartPlayerAtStartUp();
        ReadWordList();
        CheckSoundFiles();
        EstablishCalibrationLineLengths();
    } catch (const StartupFailure &failure) {
        FailAndEnd(failure.message);
    }
    // Reached only when every step above succeeded, since FailAndEnd does not return; a failed
    // start therefore opens no journal.
    OpenOutputFile();
    Phase = PhaseText::Calibrate;
    PostInstructions("Thank you for participating in this experiment.\r\n\r\n"
                     "Please click the Next button to begin.");
}

void Form1::cmdNext_Click()
{
    // Read first, so the step's own work is not counted. The subtraction is done in double: near
    // 100000 seconds a float could only step by 1/128 second.
    NextLatency = static_cast<float>(Timer() - OnsetTime);
    // Tested before the increment, because signed overflow is undefined.
    if (StepNumber == std::numeric_limits<std::int32_t>::max())
        FailAndEnd("The step counter has run over its largest value. The program will end.");
    StepNumber = StepNumber + 1;
    // One script runs per press; a Phase it changes takes effect at the next press.
    if (Phase == PhaseText::Calibrate)
        Calibrate();
    else if (Phase == PhaseText::FirstSetOfData)
        FirstTask();
    else if (Phase == PhaseText::SecondSetOfData)
        SecondTask();
    else if (Phase == PhaseText::Terminate)
        EndProgram(0);
}

void Form1::txtNumberBox_KeyPress(std::int16_t &KeyAscii)
{
    if (KeyAscii == 13) {
        // Zero tells OnNumberBoxKey that the key was swallowed.
        KeyAscii = 0;
        cmdNext_Click();
    }
}

void Form1::cmdExit_Click()
{
    EndProgram(0);
}

void Form1::EndProgram(int status)
{
    station.files.CloseAll();
    ended = true;
    exitStatus = status;
    station.window.EndProgram(status);
    throw ProgramEnded {status};
}

void Form1::MsgBox(const std::string &text)
{
    station.messageBox.Show(text);
    if (ended)
        throw ProgramEnded {exitStatus};
}

void Form1::FailAndEnd(const std::string &message)
{
    MsgBox(message);
    EndProgram(1);
}
