/*
 * Runs the two calibration exercises as 27 steps, each call of Calibrate doing the work of the
 * current StepNumber. Steps 1 to 6 teach typing a number for a line, and 7 to 15 show and record
 * eight such items; steps 16 to 18 teach drawing a line for a number, and 19 to 27 show and record
 * eight more. An item presented in one call is answered in the next, with CalibrationIndex
 * carrying its number between them. EstablishCalibrationLineLengths must have filled
 * CalibrationLength before step 7.
 */
#include "control/Clock.h"
#include "control/Form1.h"
#include "control/TextBox.h"
#include "results/RecordLayout.h"
#include "text/NumberText.h"

#include <cmath>
#include <string>

namespace {
// Has to stay above the texts: strings at namespace scope in one file are initialised in order of
// definition, and the texts below append this one while they are being built.
const std::string BlankLine = "\r\n\r\n";
// Posted at step 15 in place of a number. Every other number Calibrate posts is positive, so it
// cannot be confused with one of them.
constexpr float NoNumber = -10000000.0f;

const std::string T1
    = "We're going to show you a series of lines on the computer screen. The line given above will be your reference.  "
      "Some of the lines will be longer than this line and some will be shorter.  "
      "Your task is to determine how much longer or shorter each line is compared to the reference line.  "
    + BlankLine + "Click the Next button to continue.";

// The example of 200 has to agree with step 3, which draws and posts 200 after the participant has
// read this text.
const std::string T2 = "We have just given the reference line a number of " + std::to_string(100)
    + ".  " + BlankLine + "Your job will be to type similar numbers when you see new lines, "
    + "using the " + std::to_string(100) + " as your reference point.  "
    + "The longer the line appears to be compared to the reference line, the bigger the number you will type compared to "
    + std::to_string(100)
    + ".  For instance, if the line seems to be twice as long as the reference line, you would type a number twice as high as "
    + std::to_string(100) + " - so you would type " + std::to_string(200) + ".  "
    + "Please click Next to see this.";

const std::string T3 = "Click the Next button to continue.";

// Covers two displays: 600 is shown together with this text at step 4, and 50 follows at step 5.
const std::string T4
    = "And similarly, if the line seems to be six times as long as the reference line, you would type a number six times as high as "
    + std::to_string(100) + " - so you would type " + std::to_string(600) + "." + BlankLine
    + "On the other hand, some of the lines will be shorter than the reference line.  "
    + "If the line appears to be half as long as the reference line, you will type a number half as much as "
    + std::to_string(100) + " -- so you will type " + std::to_string(50)
    + ".  Please click Next to see this.";

const std::string T5
    = "If the line is a tenth as long as the reference line, you would type a number a tenth the size of "
    + std::to_string(100) + " - so you would type " + std::to_string(10) + ", and so on.  "
    + "Give each line whatever number seems appropriate relative to " + std::to_string(100)
    + " -- the longer the line the larger the number, "
    + "the shorter the line the smaller the number.  You may use any number, as large or as small as you need, including fractions.  "
    + "For each line enter a number into the box and click 'OK' Next to move on to the next line.  "
    + BlankLine + "Click Next to continue.";

const std::string T6
    = "Take one more good look at the reference line and its number before moving on because you will not be able to see them again.  Then click Next to start.";

const std::string T15 = "Thank you." + BlankLine
    + "Next, we ask you to draw the the lines instead of giving the numbers.  "
    + "You're going to see a series of numbers on the screen and your task will be to draw lines using the mouse.  "
    + "The number " + std::to_string(100)
    + " will be your reference.  Some of the numbers you will see will be greater than "
    + std::to_string(100) + " and some of them will be smaller than " + std::to_string(100) + "."
    + BlankLine + "Click Next to continue.";

const std::string T16 = "We have given the reference number " + std::to_string(100)
    + " a line of this length." + BlankLine + "Click Next to continue.";

const std::string T17 = "The greater the number is compared to " + std::to_string(100)
    + ", the longer the line your will draw compared to this reference line.  "
    + "For instance, if the number is twice as much as " + std::to_string(100) + " (so if it is "
    + std::to_string(200) + "), "
    + "then you would draw a line that looks twice as long as the reference line.  "
    + "If the number is three times as much as " + std::to_string(100) + " (so if it is "
    + std::to_string(300) + "), "
    + "you would draw a line that looks three times as long as the reference line." + BlankLine
    + "On the other hand, some of the numbers will be less than " + std::to_string(100)
    + ".  If the number is half as much as " + std::to_string(100) + " (so if it is "
    + std::to_string(50) + "), you will draw a line that is half as long as the reference line, "
    + "and so on.  For each number, draw a line of whatever length seems appropriate relative to the reference line.  "
    + "To draw a line, click inside the box holding the mouse button down, drag the mouse, then release the button.  "
    + "If you make a mistake, don't worry -- by clicking in the box again, you can draw a new line and the old one will disappear.  "
    + BlankLine + "Click Next to continue.";

// Starts from a std::string because two string literals cannot be joined with +; the other
// operands then append to it.
const std::string T18 = std::string("Once you have drawn a line that you are ")
    + "satisfied with, click 'Next' to move on to the next number.  Don't worry about making your lines exactly perfect; we are just interested "
    + "in your general impressions." + BlankLine
    + "Take one more good look at the reference line before moving on because you will not be able to see it again.  Then click Next to continue.";
} // namespace

// Fills both sets with the same eight lengths, set 1 for the lines to be judged and set 2 for the
// numbers to be drawn. Sets and items count from 1, so index 0 is left untouched. The base values
// are written anew each time, so a second call gives the same lengths and does not double them
// again.
void Form1::EstablishCalibrationLineLengths()
{
    static constexpr std::int32_t Base[8] = {100, 300, 200, 70, 170, 15, 5, 155};
    for (std::size_t set = 1; set <= 2; ++set)
        for (std::size_t item = 1; item <= 8; ++item)
            CalibrationLength[set][item] = Base[item - 1];
    for (std::size_t set = 1; set <= 2; ++set) {
        for (std::size_t item = 1; item <= 8; ++item) {
            // The scaling works out as a doubling: 155 gives 15500, and 15500 / 50 = 310. The
            // largest base, 300, gives 30000 and then 600, so neither the product nor the rounded
            // result can overflow, and the quotient is always whole.
            const std::int32_t product = CalibrationLength[set][item] * 100;
            std::int32_t doubled = 0;
            RoundToInt32(static_cast<double>(product) / 50.0, doubled);
            CalibrationLength[set][item] = doubled;
        }
    }
}

void Form1::Calibrate()
{
    // A line-to-number item on the screen: its answer is checked and recorded before the next
    // item is shown. Returns false when the answer was rejected and the step must end.
    auto acceptNumberItem = [this] {
        // Checked before anything is read or written, so a rejected answer leaves no calibration
        // record from here and CalibrationIndex still names the same item.
        if (!ResponseOK(CalibrationMode))
            return false;
        // Reads the number at the start of the box's text with "." as the decimal point and holds
        // it in single precision, the type the "number typed" field requires.
        const float typed = static_cast<float>(ReadLeadingNumber(txtNumberBox.Text()).value);
        const std::string time = station.clock.TimeOfDayText();
        const std::string date = station.clock.DateText();
        // CalibrationIndex still names the item presented by the previous step, because
        // presentNumberItem moves it on only after this record has been written.
        const auto item = static_cast<std::size_t>(CalibrationIndex);
        WriteRecord(RenderFields(RecordKind::CalibrationLineToNumber,
                                 {SubjectNumber, "calibration line to no.", time, date, NextLatency,
                                  CalibrationIndex, "real length:", CalibrationLength[1][item],
                                  "subj. length:", typed}));
        return true;
    };
    auto presentNumberItem = [this] {
        PrepareTheResponseBoxes(ResponseMode::Number);
        // Step 7 gives item 1 and step 14 gives item 8, which keeps the index within the eight
        // lengths of the set.
        CalibrationIndex = StepNumber - 6;
        DrawALine(CalibrationLength[1][static_cast<std::size_t>(CalibrationIndex)]);
        PostInstructions("Please enter a number for this line then click Next (or hit Enter).");
        // Taken last, so that the time spent preparing the boxes, drawing the line and posting the
        // instructions falls before the onset.
        OnsetTime = Timer();
    };
    auto acceptLineItem = [this] {
        if (!ResponseOK(ResponseMode::Line))
            return false;
        // Converts the drawn length from twips to the units of CalibrationLength, so that the two
        // lengths in the record can be compared. The division is done in double precision to keep
        // the fraction that an integer division would drop.
        const float drawn = static_cast<float>(static_cast<double>(LineLength) / TwipsPerUnit);
        const std::string time = station.clock.TimeOfDayText();
        const std::string date = station.clock.DateText();
        const auto item = static_cast<std::size_t>(CalibrationIndex);
        // Uses DrawLatency where the typed items use NextLatency, and takes the real length from
        // set 2, whose value was shown as a number.
        WriteRecord(RenderFields(RecordKind::CalibrationNumberToLine,
                                 {SubjectNumber, "calibration no. to line", time, date, DrawLatency,
                                  CalibrationIndex, "real length:", CalibrationLength[2][item],
                                  "subj. length:", drawn}));
        return true;
    };
    auto presentLineItem = [this] {
        PrepareTheResponseBoxes(ResponseMode::Line);
        // The same numbering for the second exercise: step 19 gives item 1 and step 26 gives item
        // 8.
        CalibrationIndex = StepNumber - 18;
        PostANumber(
            static_cast<float>(CalibrationLength[2][static_cast<std::size_t>(CalibrationIndex)]));
        PostInstructions("Please draw a line to match this number, then click Next.");
        OnsetTime = Timer();
    };

    // Steps outside 1 to 27 match no branch and do nothing. The presenting lambdas read StepNumber
    // itself, so it must not change before they run.
    const std::int32_t step = StepNumber;
    if (step == 1) {
        PostInstructions(T1);
        DrawALine(100);
    } else if (step == 2) {
        // Has to be set before step 8, since acceptNumberItem passes this mode to ResponseOK.
        CalibrationMode = ResponseMode::Number;
        DrawALine(100);
        PostANumber(100);
        PostInstructions(T2);
    } else if (step == 3) {
        DrawALine(200);
        PostANumber(200);
        PostInstructions(T3);
    } else if (step == 4) {
        PostInstructions(T4);
        DrawALine(600);
        PostANumber(600);
    } else if (step == 5) {
        DrawALine(50);
        PostANumber(50);
        PostInstructions(T5);
    } else if (step == 6) {
        DrawALine(100);
        PostANumber(100);
        PostInstructions(T6);
    } else if (step == 7) {
        // The first item has no earlier answer to accept, so it is only presented.
        presentNumberItem();
    } else if (step >= 8 && step <= 14) {
        // Accepting comes before presenting because both use CalibrationIndex: at step 8 the
        // answer to item 1 is recorded, then item 2 is shown. In the opposite order, the answer
        // would be recorded against the wrong item.
        if (!acceptNumberItem())
            return;
        presentNumberItem();
    } else if (step == 15) {
        // Accepts the answer to item 8, presented at step 14, and then introduces the second
        // exercise instead of showing another item.
        if (!acceptNumberItem())
            return;
        DrawALine(0);
        PostANumber(NoNumber);
        PostInstructions(T15);
    } else if (step == 16) {
        CalibrationMode = ResponseMode::Line;
        PostANumber(100);
        DrawALine(100);
        PostInstructions(T16);
    } else if (step == 17) {
        // Neither this step nor the next draws a line or posts a number; their texts refer to the
        // reference line drawn at step 16.
        PostInstructions(T17);
    } else if (step == 18) {
        PostInstructions(T18);
    } else if (step == 19) {
        presentLineItem();
    } else if (step >= 20 && step <= 26) {
        if (!acceptLineItem())
            return;
        presentLineItem();
    } else if (step == 27) {
        // Item 8 of the drawing exercise is recorded before the phase changes; if its answer is
        // rejected, Phase and StepNumber stay as they are.
        if (!acceptLineItem())
            return;
        // The phase and step are set before the Next handler is called, so that it runs with the
        // new values. Calling it directly moves on without waiting for another click.
        Phase = PhaseText::FirstSetOfData;
        StepNumber = -15;
        cmdNext_Click();
    }
}
