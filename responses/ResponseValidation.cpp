/*
 * Checks the subject's response and picks out its value, text and latency by response mode.
 * ResponseOK has to accept a response before Response reads it, because Response takes any leading
 * number and would turn "12abc" into 12. The three selecting methods end the run on an unknown
 * mode.
 */
#include "control/Form1.h"
#include "control/TextBox.h"
#include "responses/TypedNumber.h"
#include "text/NumberText.h"

std::string Form1::Choice(const std::string &MyTask, const std::string &LineText,
                          const std::string &NumberText)
{
    if (MyTask == ResponseMode::Line)
        return LineText;
    if (MyTask == ResponseMode::Number)
        return NumberText;
    FailAndEnd("Error in module Choice.");
}

float Form1::ChooseTimeElapsed(const std::string &MyTask)
{
    if (MyTask == ResponseMode::Line)
        return DrawLatency;
    if (MyTask == ResponseMode::Number)
        return NextLatency;
    FailAndEnd("Error in module Choose Time Elapsed");
}

float Form1::Response(const std::string &MyTask)
{
    // LineLength is in twips here: 300 at 20 twips per unit gives 15.
    if (MyTask == ResponseMode::Line)
        return static_cast<float>(static_cast<double>(LineLength) / TwipsPerUnit);
    if (MyTask == ResponseMode::Number)
        return static_cast<float>(ReadLeadingNumber(txtNumberBox.Text()).value);
    FailAndEnd("Error in module Response");
}

bool Form1::ResponseOK(const std::string &MyTask)
{
    if (MyTask == ResponseMode::Line) {
        // A press without a drag leaves the length at exactly 0.
        if (LineLength != 0)
            return true;
        // Each refusal takes the step back by one and records the reason.
        StepNumber = StepNumber - 1;
        MsgBox("Please try again.");
        WriteErrorRecord(MyTask, "null line length");
        return false;
    }
    if (MyTask == ResponseMode::Number) {
        const std::string text = txtNumberBox.Text();
        float value = 0;
        // Only a truly empty box counts as blank; spaces alone fail the number test below and are
        // erased.
        if (text.empty()) {
            StepNumber = StepNumber - 1;
            WriteErrorRecord(MyTask, "blank");
            MsgBox("Please try again.");
            txtNumberBox.SetFocus();
            return false;
        }
        if (!IsTypedNumber(text, value)) {
            StepNumber = StepNumber - 1;
            txtNumberBox.SetText("");
            txtNumberBox.SetFocus();
            MsgBox("Please enter a number in the box.");
            WriteErrorRecord(MyTask, "non-number entered");
            return false;
        }
        return true;
    }
    // Modes other than Line and Number have nothing to check and pass.
    return true;
}
