#pragma once

#include "control/TestingStation.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Phase texts.
namespace PhaseText {
inline const std::string Calibrate = "calibrate";
inline const std::string FirstSetOfData = "first set of data";
inline const std::string SecondSetOfData = "second set of data";
inline const std::string Terminate = "terminate";
} // namespace PhaseText

// Response modes.
namespace ResponseMode {
inline const std::string Line = "line";
inline const std::string Number = "number";
} // namespace ResponseMode

// Thrown by EndProgram to stop the step that asked for the end at once; caught where the event
// entered the experiment, so nothing after the request runs.
struct ProgramEnded
{
    int status;
};

class FileJournal;
class PlayerProcess;

// The window's state record and every operation of the experiment. Texts are byte strings in the
// word lists' 8-bit code page (Windows-1252); the window decodes them for display.
class Form1
{
public:
    explicit Form1(const TestingStation &station);
    ~Form1();
    Form1(const Form1 &) = delete;
    Form1 &operator=(const Form1 &) = delete;

    // Entry points of the window's events. Each runs one handler to its end; an event that
    // arrives while another is being handled runs after it.
    void OnLoad();
    void OnNextClick();
    // Returns true when the key was swallowed.
    bool OnNumberBoxKey(std::int16_t key);
    void OnExitClick();
    // A signal that asks the program to end (SIGTERM, SIGINT, SIGHUP): ends it as Exit does, at
    // once, with the status 128 + the signal's number.
    void OnStopSignal(int signal);
    void OnWindowClose();
    void OnPictureMouseDown(int button, int shift, float x, float y);
    void OnPictureMouseMove(int button, int shift, float x, float y);
    void OnPictureMouseUp(int button, int shift, float x, float y);
    // The window has learnt the frame the desktop really draws around it, once it was shown.
    void OnFrameKnown();
    // The station's sound output found, after the word was asked for, that it could not be heard.
    void OnSoundFailure(const std::string &message);
    // The screen changed its size (a page zoomed or its window resized): once the step being
    // handled is over, layOutAgain runs, as an event of its own; it puts the controls back at
    // their design places and calls LayOutAgain.
    void OnScreenChanged(const std::function<void()> &layOutAgain);
    bool HasEnded() const { return ended; }
    int ExitStatus() const { return exitStatus; }

    // The program folder's path, without a separator at its end.
    std::string ProgramFolder;

    // ---- The state record, in the order of declaration. ----
    std::int32_t TestItemCount = 0;
    std::array<std::array<std::string, 3>, 51> TestWord {};
    std::array<std::string, 51> TestItemNote {};
    std::array<std::string, 51> TestItemValue {};
    std::int32_t TrialCount = 0;
    std::array<std::string, 41> FillerWord {};
    std::array<std::string, 41> FillerNote {};
    std::array<float, 41> FillerValue {};
    std::int32_t FillerCount = 0;
    std::array<std::int32_t, 151> TrialOrder {};
    std::int32_t SubjectNumber = 0;
    std::int32_t ResultsFile = 0;
    std::string Phase;
    std::string CalibrationMode;
    std::string FirstTaskMode;
    std::string SecondTaskMode;
    std::int32_t StepNumber = 0;
    float LineStartX = 0;
    float LineEndX = 0;
    float LineStartY = 0;
    float LineEndY = 0;
    float LineLength = 0;
    bool MouseIsDown = false;
    float TwipsPerUnit = 0;
    // Monotonic seconds in double precision, so that latencies stay true across midnight.
    double OnsetTime = 0;
    float NextLatency = 0;
    float DrawLatency = 0;
    std::array<std::array<std::int32_t, 101>, 3> CalibrationLength {};

    // Values that belong to one script each and last from one press to the next.
    std::int32_t CalibrationIndex = 0;
    std::string FirstTaskWord;
    std::string SecondTaskWord;

    // The controls.
    Label &lblPresentWord;
    DrawingBox &Picture1;
    TextBox &txtNumberBox;
    CommandButton &cmdNext;
    Label &lblInstructions;
    CommandButton &cmdExit;

    // ---- Experiment control ----
    void Form_Load();
    void cmdNext_Click();
    void txtNumberBox_KeyPress(std::int16_t &KeyAscii);
    void cmdExit_Click();
    // Closes every open file and ends the program at once with this exit status.
    [[noreturn]] void EndProgram(int status);
    // Shows a message naming what failed, then ends the program with a non-zero status.
    [[noreturn]] void FailAndEnd(const std::string &message);
    // Shows a modal message and waits for OK. When the program was ended meanwhile, the step that
    // showed it goes no further.
    void MsgBox(const std::string &text);

    // ---- Presentation ----
    void PostInstructions(const std::string &MyString);
    void PostANumber(const float &MyNumber);
    void PostBlick(const std::string &MyBlick);
    void DrawALine(const std::int32_t &MyLength);
    void PrepareTheResponseBoxes(const std::string &MyTask);
    void CentreWindow();
    void ReadjustInterfaceSize(const std::int32_t &MyHeight);
    // Places the window again by its true outer size, the frame the desktop drew included.
    void FitWindowToItsFrame();
    // Centres the window and, on a short screen, scales it, its controls and the line unit to the
    // screen's height, from the design places the controls hold.
    void LayOutForScreen();
    // Lays the window out for the screen as it is now, as start-up does, the controls having been
    // put back at their design places; the line the subject drew (or is drawing) keeps its length
    // in units. Returns the factor by which the lengths in the drawing box grew.
    float LayOutAgain();

    // ---- Response capture ----
    void Picture1_MouseDown(int button, int shift, float x, float y);
    void Picture1_MouseMove(int button, int shift, float x, float y);
    void Picture1_MouseUp(int button, int shift, float x, float y);
    bool XAndYOK(const float &x, const float &y);
    std::string Choice(const std::string &MyTask, const std::string &LineText,
                       const std::string &NumberText);
    float ChooseTimeElapsed(const std::string &MyTask);
    float Response(const std::string &MyTask);
    bool ResponseOK(const std::string &MyTask);

    // ---- Stimuli ----
    void ReadWordList();
    std::string NextBlickWord();
    void StartPlayerAtStartUp();
    // Ends start-up, naming them, when words the run plays have no sound that can be played.
    void CheckSoundFiles();
    void PlaySound(const std::string &MySound);
    void WaitABit(const float &TimeAmount);

    // ---- Results file ----
    // Opens the station's journal, which numbers the subject, and sets the two task modes.
    void OpenOutputFile();
    // Keeps one record in the station's journal; a record that cannot be kept ends the program
    // with a message, earlier records intact.
    void WriteRecord(const std::vector<std::string> &fields);
    void WriteErrorRecord(const std::string &MyTask, const std::string &reason);
    // The record of an accepted practice response: the trial columns that name the item, its
    // kind, note and value stay empty.
    void WritePracticeRecord(const std::string &label, const std::string &MyTask,
                             const std::string &word);
    void PrintResponseData(const std::string &MyPhase, const std::string &MyTask,
                           const std::string &MyBlick);

    // ---- Scripts ----
    void EstablishCalibrationLineLengths();
    void Calibrate();
    void FirstTask();
    void SecondTask();

    // The timer: monotonic seconds.
    double Timer();
    // The full path of a stored piece that begins with "/" or "\" (both act as the separator).
    std::string ProgramPath(const std::string &piece) const;

    const TestingStation station;
    // The station's journal and sound output, or the desktop's own: Results.txt in the program
    // folder and the player program.
    ResultsJournal &Journal();
    SoundOutput &Sound();

private:
    void RunEvent(const std::function<void()> &handler);

    bool ended = false;
    int exitStatus = 0;
    bool handling = false;
    // The mouse buttons pressed in the drawing box and not released yet (the window's codes).
    int buttonsPressedInBox = 0;
    std::deque<std::function<void()>> pendingEvents;
    std::unique_ptr<FileJournal> resultsTxt;
    std::unique_ptr<PlayerProcess> player;
};
