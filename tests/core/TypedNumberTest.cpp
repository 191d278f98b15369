#include "responses/TypedNumber.h"

#include "FakeStation.h"
#include "FakeSubject.h"

#include "text/NumberText.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {
// A text the subject types, whether it is taken as a number and, when it is, the value that the
// record keeps.
struct Typed
{
    const char *text;
    bool accepted;
    float value;
};

const Typed Cases[] = {
    {"12", true, 12},          {"-3", true, -3},
    {"2.5", true, 2.5f},       {"1e3", true, 1000},
    {"1E3", true, 1000},       {"1e+3", true, 1000},
    {"25e-1", true, 2.5f},     {" 42 ", true, 42},
    {"\t42\t", true, 42},      {".5", true, 0.5f},
    {"-.5", true, -0.5f},      {"+7", true, 7},
    {"12.", true, 12},         {"0", true, 0},
    {"-0", true, 0},           {"007", true, 7},
    {"3.4e38", true, 3.4e38f}, {"-3.4e38", true, -3.4e38f},
    {"1e-30", true, 1e-30f},   {"", false, 0},
    {"   ", false, 0},         {"12a", false, 0},
    {"abc", false, 0},         {"1,500", false, 0},
    {"2,5", false, 0},         {"1 500", false, 0},
    {"1.2.3", false, 0},       {"inf", false, 0},
    {"-inf", false, 0},        {"infinity", false, 0},
    {"nan", false, 0},         {"NaN", false, 0},
    {"1e39", false, 0},        {"-1e39", false, 0},
    {"1e999", false, 0},       {".", false, 0},
    {"-", false, 0},           {"+", false, 0},
    {"1e", false, 0},          {"1e+", false, 0},
    {"0x10", false, 0},        {"--7", false, 0},
    {"- 7", false, 0},         {"$5", false, 0},
    {"5%", false, 0},          {"5-", false, 0},
    {"\xbd", false, 0},        {"12\r", false, 0},
};

std::string Quoted(const char *text)
{
    return std::string("\"") + text + "\"";
}
} // namespace

TEST(TypedNumber, AcceptsOnlyAWholeNumberAndKeepsItsValue)
{
    for (const auto &c : Cases) {
        SCOPED_TRACE(Quoted(c.text));
        float value = -99;
        EXPECT_EQ(IsTypedNumber(c.text, value), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(TypedNumber, RefusesANumberThatSinglePrecisionWouldNotKeep)
{
    // Typed values that would be recorded as something else than was typed: zero for a tiny
    // number, or a number with fewer digits than the record shows.
    for (const char *text : {"1e-50", "-1e-50", "1e-40", "1e-45"}) {
        SCOPED_TRACE(text);
        float value = -99;
        EXPECT_FALSE(IsTypedNumber(text, value));
    }
    float value = -99;
    EXPECT_TRUE(IsTypedNumber("0e-50", value));
    EXPECT_EQ(value, 0);
}

// Through the number box of a real step: what is accepted is what the trial record holds, and
// what is refused gets its error record and leaves the step to be repeated.
TEST(TypedNumber, TheAcceptedNumberIsTheNumberRecorded)
{
    for (const auto &c : Cases) {
        SCOPED_TRACE(Quoted(c.text));
        FakeStation s;
        Form1 &f = *s.form;
        f.OnLoad();
        f.Phase = PhaseText::FirstSetOfData;
        f.FirstTaskMode = ResponseMode::Number;
        f.StepNumber = 1;
        f.TrialOrder[1] = 3001;
        s.txtNumberBox.shown = c.text;
        const bool accepted = f.ResponseOK(ResponseMode::Number);
        EXPECT_EQ(accepted, c.accepted);
        if (accepted) {
            f.StepNumber = 2;
            f.PrintResponseData("testing phase 1", ResponseMode::Number, "vegr");
            const std::string record = s.file("Results.txt");
            const std::string last = record.substr(record.rfind('\t') + 1);
            EXPECT_EQ(last, DirectNumber(c.value) + "\r\n");
            EXPECT_EQ(f.Response(ResponseMode::Number), c.value);
        } else {
            EXPECT_EQ(f.StepNumber, 0);
            const std::string reason = std::string(c.text).empty() ? "blank" : "non-number entered";
            const std::string record = s.file("Results.txt");
            EXPECT_EQ(record.substr(record.rfind('\t') + 1), reason + "\r\n");
        }
    }
}
