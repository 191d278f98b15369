// The experiment in the subject's browser: the same Form1 as the desktop, on the page's station.
// The page's script calls these functions, one at a time: it hands over the study's files, then
// loads the form, then passes on every event of the controls in the order they came.

#include "control/Form1.h"
#include "platform/SystemRandomSource.h"
#include "web/PageBridge.h"
#include "web/PageControls.h"
#include "web/PageServices.h"
#include "web/RunSounds.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <emscripten.h>
#include <memory>
#include <string>

namespace {
struct PageStation
{
    PageWindow window;
    PageLabel lblPresentWord {LblPresentWord, 24};
    PageDrawingBox Picture1;
    PageNumberBox txtNumberBox {24};
    PageButton cmdNext {CmdNext, 13.5f};
    PageLabel lblInstructions {LblInstructions, 13.5f};
    PageButton cmdExit {CmdExit, 8.25f};
    PageMessageBox messageBox;
    PageClock clock;
    PageFiles files;
    PagePlayer player;
    SystemRandomSource random;
    std::unique_ptr<Form1> form;

    // The window and its controls at their design places and fonts, from which the experiment
    // lays them out for the page's size.
    void putAtDesign()
    {
        window.setOuterGeometry({0, 0, 15225, 13335});
        lblPresentWord.setGeometry({3480, 240, 7455, 855});
        lblPresentWord.setFontSize(24);
        Picture1.setGeometry({360, 1320, 14415, 2535});
        txtNumberBox.setGeometry({5160, 4080, 2295, 855});
        txtNumberBox.setFontSize(24);
        cmdNext.setGeometry({7560, 4080, 2295, 855});
        cmdNext.setFontSize(13.5f);
        lblInstructions.setGeometry({1920, 5640, 11175, 6735});
        lblInstructions.setFontSize(13.5f);
        cmdExit.setGeometry({16200, 12240, 1575, 495});
        cmdExit.setFontSize(8.25f);
    }

    TestingStation testingStation()
    {
        return TestingStation {window,  lblPresentWord,  Picture1, txtNumberBox,
                               cmdNext, lblInstructions, cmdExit,  messageBox,
                               clock,   files,           player,   random};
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
    station = new PageStation;
    station->form = std::make_unique<Form1>(station->testingStation());
    station->player.attach(*station->form);
    Form().ProgramFolder = folder;
    station->files.setResults(Form().ProgramPath("/Results.txt"), subjectNumber);
    // The controls at their design places; Form_Load moves and scales them from there.
    station->putAtDesign();
    station->lblPresentWord.setAlignment(Alignment::Centre);
}

// A file of the study as fetched: its name in the folder (percent-encoded, as the page asked the
// server for it), its bytes. The sounds are kept too, since start-up looks at every sound a run
// plays before it begins, as on the desktop.
EMSCRIPTEN_KEEPALIVE void veltran_put_file(const char *name, const char *bytes, int size)
{
    station->files.put(Form().ProgramPath("/" + PercentDecoded(name)),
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
        station->putAtDesign();
        PageBridge::scaleDrawing(Form().LayOutAgain());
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
