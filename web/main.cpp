// The experiment in the subject's browser: the same Form1 as the desktop, on the page's station.
// The page's script calls these functions, one at a time: it hands over the study's files, then
// loads the form, then passes on every event of the controls in the order they came.

#include "control/Form1.h"
#include "control/FormDesign.h"
#include "platform/SystemRandomSource.h"
#include "web/PageBridge.h"
#include "web/PageControls.h"
#include "web/PageServices.h"
#include "web/PageSound.h"
#include "web/RunSounds.h"
#include "web/ServerJournal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <emscripten.h>
#include <memory>
#include <string>

namespace {
// The page has no system font: a control that keeps the system's default is given the size of
// the default font of the desktops the form was laid out on, 8.25 point.
constexpr float DefaultFontPoints = 8.25f;

constexpr float FontPoints(const ControlDesign &control)
{
    return control.font.IsSystemDefault() ? DefaultFontPoints : control.font.points;
}

struct PageStation
{
    explicit PageStation(std::int32_t subjectNumber)
        : journal(subjectNumber)
    {
    }

    PageWindow window;
    PageLabel lblPresentWord {LblPresentWord, FontPoints(FormDesign::lblPresentWord)};
    PageDrawingBox Picture1;
    PageNumberBox txtNumberBox {FontPoints(FormDesign::txtNumberBox)};
    PageButton cmdNext {CmdNext, FontPoints(FormDesign::cmdNext)};
    PageLabel lblInstructions {LblInstructions, FontPoints(FormDesign::lblInstructions)};
    PageButton cmdExit {CmdExit, FontPoints(FormDesign::cmdExit)};
    PageMessageBox messageBox;
    PageClock clock;
    PageFiles files;
    PageProcesses processes;
    SystemRandomSource random;
    ServerJournal journal;
    PageSound sound;
    std::unique_ptr<Form1> form;

    // The window and its controls at their design places and fonts, from which the experiment
    // lays them out for the page's size.
    void PutAtDesign()
    {
        window.SetOuterGeometry(FormDesign::Outer);
        lblPresentWord.SetGeometry(FormDesign::lblPresentWord.place);
        lblPresentWord.SetFontSize(FontPoints(FormDesign::lblPresentWord));
        Picture1.SetGeometry(FormDesign::Picture1.place);
        txtNumberBox.SetGeometry(FormDesign::txtNumberBox.place);
        txtNumberBox.SetFontSize(FontPoints(FormDesign::txtNumberBox));
        cmdNext.SetGeometry(FormDesign::cmdNext.place);
        cmdNext.SetFontSize(FontPoints(FormDesign::cmdNext));
        lblInstructions.SetGeometry(FormDesign::lblInstructions.place);
        lblInstructions.SetFontSize(FontPoints(FormDesign::lblInstructions));
        cmdExit.SetGeometry(FormDesign::cmdExit.place);
        cmdExit.SetFontSize(FontPoints(FormDesign::cmdExit));
    }

    TestingStation Station()
    {
        return TestingStation {window,          lblPresentWord, Picture1,   txtNumberBox, cmdNext,
                               lblInstructions, cmdExit,        messageBox, clock,        files,
                               processes,       random,         &journal,   &sound};
    }
};

PageStation *station = nullptr;

Form1 &Form()
{
    return *station->form;
}

char *Copied(const std::string &text)
{
    char *bytes = static_cast<char *>(std::malloc(text.size() + 1));
    std::memcpy(bytes, text.c_str(), text.size() + 1);
    return bytes;
}
} // namespace

extern "C" {

// The study's folder, as the experiment names it in its messages and paths, and the number the
// server gave this session's subject.
EMSCRIPTEN_KEEPALIVE void veltran_begin(const char *folder, int subjectNumber)
{
    station = new PageStation(subjectNumber);
    station->form = std::make_unique<Form1>(station->Station());
    Form().ProgramFolder = folder;
    // The controls at their design places; Form_Load moves and scales them from there.
    station->PutAtDesign();
    if (FormDesign::lblPresentWord.centred)
        station->lblPresentWord.SetAlignment(Alignment::Centre);
}

// A file of the study as fetched: its name in the folder (percent-encoded, as the page asked the
// server for it), its bytes. The sounds are kept too, since start-up looks at every sound a run
// plays before it begins, as on the desktop.
EMSCRIPTEN_KEEPALIVE void veltran_put_file(const char *name, const char *bytes, int size)
{
    station->files.Put(Form().ProgramPath("/" + PercentDecoded(name)),
                       std::string(bytes, static_cast<std::size_t>(size)));
}

// The sound files the run will play, percent-encoded, one a line. Lists that cannot be read give
// only the experiment's own words: the start then stops on them with the experiment's message.
EMSCRIPTEN_KEEPALIVE char *veltran_sounds(const char *testItems, int testItemsSize,
                                          const char *fillers, int fillersSize)
{
    std::string lines;
    for (const std::string &name :
         SoundsOfARun(std::string_view(testItems, static_cast<std::size_t>(testItemsSize)),
                      std::string_view(fillers, static_cast<std::size_t>(fillersSize))))
        lines += PercentEncoded(name) + "\n";
    return Copied(lines);
}

EMSCRIPTEN_KEEPALIVE void veltran_load()
{
    Form().OnLoad();
}

// The page changed its size in CSS pixels (a zoom, a resized window) or its pixel ratio: after the
// step being handled, the window is laid out again from its design as start-up lays it out, and
// what the drawing box shows grows with the line unit.
EMSCRIPTEN_KEEPALIVE void veltran_screen_changed()
{
    Form().OnScreenChanged([] {
        station->PutAtDesign();
        PageBridge::ScaleDrawing(Form().LayOutAgain());
    });
}

EMSCRIPTEN_KEEPALIVE void veltran_next()
{
    Form().OnNextClick();
}

EMSCRIPTEN_KEEPALIVE void veltran_number_box_key(int key)
{
    Form().OnNumberBoxKey(static_cast<std::int16_t>(key));
}

EMSCRIPTEN_KEEPALIVE void veltran_exit()
{
    Form().OnExitClick();
}

EMSCRIPTEN_KEEPALIVE void veltran_mouse_down(int button, int shift, float x, float y)
{
    Form().OnPictureMouseDown(button, shift, x, y);
}

EMSCRIPTEN_KEEPALIVE void veltran_mouse_move(int button, int shift, float x, float y)
{
    Form().OnPictureMouseMove(button, shift, x, y);
}

EMSCRIPTEN_KEEPALIVE void veltran_mouse_up(int button, int shift, float x, float y)
{
    Form().OnPictureMouseUp(button, shift, x, y);
}

EMSCRIPTEN_KEEPALIVE int veltran_has_ended()
{
    return Form().HasEnded() ? 1 : 0;
}
}
