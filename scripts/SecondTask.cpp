/*
 * Runs the second judgement phase one step per call, with StepNumber choosing the branch as in the
 * first phase. The lead-in is shorter: steps -8 to -6 set the reference and explain, -5 to -1 are
 * practice, 0 plays the reference word, and the trials start at 1. SecondTaskWord holds the word
 * being judged between calls, because its answer is checked and recorded at the following step.
 * The answer mode comes from SecondTaskMode, separate from the first phase's. The closing branch
 * sets Phase to Terminate.
 */
#include "control/DrawingBox.h"
#include "control/Form1.h"
#include "scripts/ScriptWords.h"

#include <string>

namespace {
// FirstTask.cpp defines these three names as well. The unnamed namespace keeps the two sets apart,
// so a change here does not reach the first phase.
const std::string BlankLine = "\r\n\r\n";
constexpr float NoNumber = -10000000.0f;
const std::string N100 = std::to_string(100);
} // namespace

// Steps below -8 or above TrialCount + 1 match nothing. That includes the -9 left by the end of
// FirstTask, which is only a starting point for the count.
void Form1::SecondTask()
{
    const std::string &mode = SecondTaskMode;
    auto pick = [&](const std::string &lineText, const std::string &numberText) {
        return Choice(mode, lineText, numberText);
    };
    // One prompt serves both practice and trials, so testPresentation needs no flag for the first
    // trial here.
    auto promptP = [&] {
        return pick("Please draw a line with the mouse and then click Next.",
                    "Please type a number and then click Next (or hit Enter).");
    };
    // Takes the word from SecondTaskWord at the moment of the call, which is why practiceStep
    // calls it before storing nextWord.
    auto writePracticeRecord
        = [&] { WritePracticeRecord("training phase 2", mode, SecondTaskWord); };
    auto practicePresentation = [&] {
        PostBlick(SecondTaskWord);
        PlaySound(SecondTaskWord);
        PrepareTheResponseBoxes(mode);
        PostInstructions(promptP());
    };
    // Replaces SecondTaskWord with the word from NextBlickWord. Call it once per trial, after the
    // previous answer has been recorded.
    auto testPresentation = [&] {
        SecondTaskWord = NextBlickWord();
        PlaySound(SecondTaskWord);
        PostBlick(SecondTaskWord);
        PostInstructions(promptP());
        PrepareTheResponseBoxes(mode);
    };
    auto practiceStep = [&](const char *nextWord) {
        // A refused answer ends the step with no record and the same word still in SecondTaskWord,
        // so the pairing of word and answer is kept.
        if (!ResponseOK(mode))
            return;
        writePracticeRecord();
        SecondTaskWord = nextWord;
        practicePresentation();
    };

    // A single copy keeps all the tests below on one value, whatever the called methods do to
    // StepNumber.
    const std::int32_t step = StepNumber;
    if (step == -8) {
        PostInstructions(
            "Now, in the second half, we'd like you to do the same thing, only this time you will be "
            + pick("drawing lines instead of giving numbers.",
                   "typing numbers instead of drawing lines.")
            + "  'Poik' will once again be your reference word.  "
            + pick("We have given 'poik' the line shown above.",
                   "We have given 'poik' the number shown in the box.")
            + BlankLine + "Click Next to continue.");
        // The reference is set afresh in this phase's own mode: a line of 100 without a number, or
        // the number 100 with the picture cleared. The text above says which of them the subject
        // sees.
        if (mode == ResponseMode::Line) {
            DrawALine(100);
            PostANumber(NoNumber);
        } else if (mode == ResponseMode::Number) {
            Picture1.Clear();
            PostANumber(100);
        }
        // Shown and played in the same step, where the first phase gave the sound a click of its
        // own.
        PostBlick(ReferenceWord.word);
        PlaySound(ReferenceWord.word);
    } else if (step == -7) {
        // The sample numbers are fixed ratios of 100: twice is 200, six times 600 and half 50. If
        // the reference changes, they must change with it, along with the words that state the
        // ratio.
        PostInstructions(
            "For instance, if the word sounds like twice as good a word of English as 'poik,' then you would "
            + pick("draw a line twice as long as the reference line.  ",
                   "type " + std::to_string(200) + " (twice as much as " + N100 + ").  ")
            + "If the imaginary word sounds six times as good a word in English as 'poik,' then you would "
            + pick("draw a line six times as long as the reference line.  ",
                   "type " + std::to_string(600) + " (six times as much as " + N100 + ").")
            + BlankLine
            + "On the other hand, some of the imaginary words will sound worse than 'poik' as a word of English.  If the imaginary word sounds half as good as 'poik,' you will "
            + pick("draw a line half as long as the reference line, ",
                   "type " + std::to_string(50) + " (half as much as " + N100 + "), ")
            + "and so on.  " + BlankLine
            + pick(
                "Draw a line for each imaginary word with whatever length seems appropriate relative to the reference line -- ",
                "For each imaginary word, type whatever number seems appropriate relative to "
                    + N100 + " -- ")
            + "the better the imaginary word sounds as a word of English, "
            + pick("the longer the line, ", "the larger the number, ")
            + "the worse the imaginary word sounds as a word of English, "
            + pick(
                "the shorter the line.  Draw the lines by clicking in the box and dragging the mouse.",
                "the smaller the number.  Type the numbers in the number box.")
            + BlankLine + "Click Next to continue.");
    } else if (step == -6) {
        PostInstructions(
            "If you make a mistake, don't worry -- "
            + pick(
                "by clicking in the box again, you can draw a new line and the old one will disappear.  ",
                "you can use the Backspace or Delete key to remove what you've typed in the box and type a different answer instead.  ")
            + pick(
                "Once you have drawn a line that you are satisfied with, click Next ",
                "Once you have typed a number that you are satisfied with, click Next (or hit Enter) ")
            + "to move on to the next word.  Don't worry about making your "
            + pick("lines", "numbers")
            + " exactly perfect; we are just interested in your general impressions." + BlankLine
            + "First, we will give you a few words to practice on.  Click Next to continue.");
    } else if (step == -5) {
        // Nothing has been judged yet in this phase, so the first practice word skips the check
        // and record of practiceStep. Step -4 then records the answer to this word, "lem", and
        // shows "gzah".
        SecondTaskWord = SecondPracticeWords[0].word;
        practicePresentation();
    } else if (step == -4) {
        practiceStep(SecondPracticeWords[1].word);
    } else if (step == -3) {
        practiceStep(SecondPracticeWords[2].word);
    } else if (step == -2) {
        practiceStep(SecondPracticeWords[3].word);
    } else if (step == -1) {
        // The answer still due is the one to the last practice word, "vegr". It must be recorded
        // before the reference word and fresh boxes are put up.
        if (!ResponseOK(mode))
            return;
        writePracticeRecord();
        PostInstructions(
            "This completes the practice session for this part of the experiment." + BlankLine
            + "We will now give you a sequence of imaginary words.  Please "
            + pick(
                "draw a line for each one, as you just did, then click the Next button to continue.",
                "Type a number for each one, as you just did, then click the Next button (or hit Enter) to continue.")
            + "  Don't stress too much over any one word.  Just give your best guess and move on to the next word.  There are no 'right' or 'wrong' answers -- we are just interested in your general impressions.  "
            + BlankLine
            + "We've posted the reference word again (above).  Please take one more look at it before moving on, because you will not be able to see it or hear it again.  Also, please click the Next button to hear it one more time.");
        PostBlick(ReferenceWord.word);
        PrepareTheResponseBoxes(mode);
    } else if (step == 0) {
        // Only the sound is needed, as step -1 has already posted the word. No answer is due,
        // because the reference word is not judged.
        PlaySound(ReferenceWord.word);
        PostInstructions("Click Next when you're ready to begin.");
        PrepareTheResponseBoxes(mode);
    } else if (step == 1) {
        // The first trial has no earlier test word to record; its own answer is taken at step 2,
        // or at the closing step if TrialCount is 1.
        testPresentation();
    } else if (step >= 2 && step <= TrialCount) {
        if (!ResponseOK(mode))
            return;
        // Records the word shown at the previous step, so it must run before testPresentation
        // overwrites SecondTaskWord.
        PrintResponseData("testing phase 2", mode, SecondTaskWord);
        testPresentation();
    } else if (step == TrialCount + 1) {
        // One step past the last trial, since that trial's answer is still to be recorded. With a
        // TrialCount of 40, step 41 saves the fortieth word and shows no new one.
        if (!ResponseOK(mode))
            return;
        PrintResponseData("testing phase 2", mode, SecondTaskWord);
        PostInstructions("This is the end of the experiment.  Thank you for participating!"
                         + BlankLine + "Please notify the experimenter that you are done.");
        // Reached only after the last answer is recorded. StepNumber is left alone, as no further
        // phase is set up here.
        Phase = PhaseText::Terminate;
    }
}
