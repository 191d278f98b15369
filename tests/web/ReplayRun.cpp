// web_replay: the experiment on the desktop's core, given the events a page passed to it.
//
//   web_replay SCRIPT TESTITEMS FILLERS OUT
//
// SCRIPT holds the page's size in twips ("screen W H"), the subject number ("subject N"), the
// trial order the page's run presented ("order CODE ..."), then one event a line as the page
// delivered it: its entry point, its arguments, a TAB and the number box's text at that moment.
// The run is made on a fake station with the two lists; Results.txt is written to OUT. The
// browser test then holds both runs' records against each other.

#include "FakeStation.h"

#include "control/RandomSource.h"
#include "text/Windows1252.h"

#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {
// Gives the values that make the first shuffle pass end in the given order: the exchanges that
// sort the starting order into it, then exchanges of a position with itself.
class OrderReplay : public RandomSource
{
public:
    OrderReplay(std::vector<std::int32_t> start, const std::vector<std::int32_t> &wanted)
        : count(static_cast<int>(start.size()))
    {
        for (std::size_t i = 0; i < wanted.size(); ++i)
            for (std::size_t j = i; j < start.size(); ++j)
                if (start[j] == wanted[i]) {
                    std::swap(start[i], start[j]);
                    positions.push_back(static_cast<int>(i) + 1);
                    positions.push_back(static_cast<int>(j) + 1);
                    break;
                }
    }
    void SeedFromTimer() override { }
    double Next() override
    {
        const int position = drawn < positions.size() ? positions[drawn] : 1;
        ++drawn;
        return (position - 0.5) / count;
    }

private:
    int count;
    std::vector<int> positions;
    std::size_t drawn = 0;
};

std::string Read(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::cerr << "usage: web_replay SCRIPT TESTITEMS FILLERS OUT\n";
        return 2;
    }
    FakeStation s;
    s.Put("testitems.txt", Read(argv[2]));
    s.Put("fillers.txt", Read(argv[3]));

    std::ifstream script(argv[1]);
    std::string line;
    std::vector<std::int32_t> order;
    std::vector<std::string> events;
    while (std::getline(script, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "screen") {
            words >> s.window.screenW >> s.window.screenH;
        } else if (word == "subject") {
            int subject = 1;
            words >> subject;
            if (subject > 1)
                s.Put("Results.txt", " " + std::to_string(subject - 1) + "\r\n");
        } else if (word == "order") {
            std::int32_t code;
            while (words >> code)
                order.push_back(code);
        } else if (!word.empty()) {
            events.push_back(line);
        }
    }

    // The order the lists start from, as the experiment fills it in: items, their violating
    // forms, then the fillers.
    Form1 probe(s.station);
    probe.ProgramFolder = s.folder;
    probe.ReadWordList();
    std::vector<std::int32_t> start;
    for (int n = 1; n <= probe.TestItemCount; ++n)
        start.push_back(n);
    for (int n = 1; n <= probe.TestItemCount; ++n)
        start.push_back(1000 + n);
    for (int m = 1; m <= probe.FillerCount; ++m)
        start.push_back(3000 + m);

    OrderReplay random(start, order);
    TestingStation station {s.window,  s.lblPresentWord,  s.Picture1,  s.txtNumberBox,
                            s.cmdNext, s.lblInstructions, s.cmdExit,   s.messageBox,
                            s.clock,   s.files,           s.processes, random};
    Form1 form(station);
    form.ProgramFolder = s.folder;

    for (const std::string &event : events) {
        const auto tab = event.find('\t');
        std::istringstream words(event.substr(0, tab));
        const std::string text = tab == std::string::npos ? "" : event.substr(tab + 1);
        std::string name;
        words >> name;
        s.clock.advance(0.5);
        if (name == "veltran_load") {
            form.OnLoad();
        } else if (name == "veltran_next") {
            s.txtNumberBox.shown = Utf8ToWindows1252(text);
            form.OnNextClick();
        } else if (name == "veltran_number_box_key") {
            int key = 0;
            words >> key;
            s.txtNumberBox.shown = Utf8ToWindows1252(text);
            form.OnNumberBoxKey(static_cast<std::int16_t>(key));
        } else if (name == "veltran_exit") {
            form.OnExitClick();
        } else if (name == "veltran_screen_changed") {
            // The page's size in twips when the experiment laid the window out again.
            words >> s.window.screenW >> s.window.screenH;
            form.OnScreenChanged([&] {
                s.PutAtDesign();
                form.LayOutAgain();
            });
        } else {
            int button = 0, shift = 0;
            // Read as the page's numbers were, in double precision, then handed over as floats.
            double px = 0, py = 0;
            words >> button >> shift >> px >> py;
            const auto x = static_cast<float>(px);
            const auto y = static_cast<float>(py);
            if (name == "veltran_mouse_down")
                form.OnPictureMouseDown(button, shift, x, y);
            else if (name == "veltran_mouse_move")
                form.OnPictureMouseMove(button, shift, x, y);
            else if (name == "veltran_mouse_up")
                form.OnPictureMouseUp(button, shift, x, y);
        }
    }
    std::string results = s.file("Results.txt");
    if (results.rfind(" ", 0) == 0 && results.find("\r\n") < results.find('\t'))
        results.erase(0, results.find("\r\n") + 2);
    std::ofstream(argv[4], std::ios::binary) << results;
    return 0;
}
