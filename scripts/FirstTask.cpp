/*
 * Runs the first judgement phase one step per call: StepNumber picks a single branch, which posts
 * that step's text, word, sound and response boxes. Steps -14 to -6 explain the task, -5 to -1 are
 * practice, 0 plays the reference word again, and 1 to TrialCount show the test words. An answer
 * is handled one step after its word appears, so FirstTaskWord carries the word from one call to
 * the next. The steps that follow a judged word therefore check the answer with ResponseOK, record
 * it, and then replace the word. The last branch hands over to the second phase.
 */
#include "control/DrawingBox.h"
#include "control/Form1.h"
#include "scripts/ScriptWords.h"

#include <string>

namespace {
const std::string BlankLine = "\r\n\r\n";
// Goes to PostANumber at the steps that have no number to give: the opening one, the reference
// step in line mode, and the end of practice.
constexpr float NoNumber = -10000000.0f;
// The reference value as text. It has to agree with the 100 given to DrawALine and PostANumber at
// step -9, or the instructions would name another value than the one set there.
const std::string N100 = std::to_string(100);
} // namespace

// A step outside -14 to TrialCount + 1 matches no branch and changes nothing. The closing branch
// needs a TrialCount of at least 1, because step 1 is claimed earlier in the chain by the first
// trial.
void Form1::FirstTask()
{
    const std::string &mode = FirstTaskMode;
    // The wording for lines comes first and the one for numbers second. Both are plain strings, so
    // the compiler would not notice a swap. Both are built before Choice is called, whichever is
    // used.
    auto pick = [&](const std::string &lineText, const std::string &numberText) {
        return Choice(mode, lineText, numberText);
    };
    // Reads FirstTaskWord when it is called, not when it is defined, so it must run before the
    // next word is stored there.
    auto writePracticeRecord
        = [&] { WritePracticeRecord("training phase 1", mode, FirstTaskWord); };
    // Shows whatever FirstTaskWord holds, so the caller sets the word first.
    auto practicePresentation = [&] {
        PostBlick(FirstTaskWord);
        PlaySound(FirstTaskWord);
        PrepareTheResponseBoxes(mode);
        PostInstructions(pick("Please draw a line and then click Next.",
                              "Please enter a number and then click Next (or hit Enter)."));
    };
    // Fetches its own word and overwrites FirstTaskWord, so the answer to the former word must be
    // recorded before this is called.
    auto testPresentation = [&](bool firstTrial) {
        FirstTaskWord = NextBlickWord();
        PlaySound(FirstTaskWord);
        PostBlick(FirstTaskWord);
        if (firstTrial)
            PostInstructions(
                pick("Please draw a line for this word and then click Next.",
                     "Please enter a value in the box and click Next (or hit Enter)."));
        else
            PostInstructions(
                pick("Please draw a line for this work and then click Next.",
                     "Please enter a value in the box and click Next (or hit Enter)."));
        PrepareTheResponseBoxes(mode);
    };
    // Closes one practice word and opens the next. At step -4, for example, the answer is recorded
    // under "fim", shown at step -5, and only then does "psoop" take its place.
    auto practiceStep = [&](const char *nextWord) {
        // On a refused answer nothing is recorded and FirstTaskWord stays, so a later record still
        // names the word that was judged. The return leaves only the lambda, which is enough
        // because its callers do nothing after it.
        if (!ResponseOK(mode))
            return;
        writePracticeRecord();
        FirstTaskWord = nextWord;
        practicePresentation();
    };

    // Copied once, so the whole chain tests the same value even though the last branch assigns
    // StepNumber.
    const std::int32_t step = StepNumber;
    if (step == -14) {
        PostInstructions(
            "Thank you." + BlankLine
            + "Now that you understand how this method works, we're going to have you use it to judge imaginary words.  "
            + "Some of our imaginary words will sound very strange from the viewpoint of the English language - "
            + "meaning it's very unlikely that they could be English words. " + BlankLine
            + "Click Next to continue.");
        DrawALine(0);
        PostANumber(NoNumber);
    } else if (step == -13) {
        PostInstructions(
            std::string(
                "At the top of this box is a word that most people think sounds very strange as an English word.  ")
            + "Click the Next button to hear this word.");
        // This step only shows the word; its sound waits for the next step, as the text tells the
        // subject to click to hear it.
        PostBlick(StrangeAnchorWord.word);
    } else if (step == -12) {
        PlaySound(StrangeAnchorWord.word);
        PostInstructions("Click Next to continue.");
    } else if (step == -11) {
        PostBlick(FineAnchorWord.word);
        PostInstructions(
            std::string(
                "On the other hand, some of our imaginary words will sound good from the viewpoint of the English language.   ")
            + "At the top of this window is a word that most people think sounds just fine as an English word.  Click Next to hear it.");
    } else if (step == -10) {
        PlaySound(FineAnchorWord.word);
        // The wait stands between the sound and the new text, so the prompt to go on is posted
        // after the pause.
        WaitABit(1);
        PostInstructions("Some of our imaginary words will fall in the middle." + BlankLine
                         + "Click Next to continue.");
    } else if (step == -9) {
        PostInstructions(pick("In this part, you're going to be drawing lines for ",
                              "In this part, you're going to be giving numbers to ")
                         + "imaginary words based on how good they sound as words of English.  "
                         + BlankLine + "The word shown above will be your reference word.  "
                         + pick("We have given it the line shown.  ",
                                "We have given it the number " + N100 + ".  ")
                         + "Please click Next to hear this word.");
        PostBlick(ReferenceWord.word);
        // One kind of reference is set up and the other is removed: line mode draws length 100 and
        // passes NoNumber, number mode clears the picture and posts 100. The later instructions
        // measure everything against this value.
        if (mode == ResponseMode::Line) {
            DrawALine(100);
            PostANumber(NoNumber);
        } else if (mode == ResponseMode::Number) {
            Picture1.Clear();
            PostANumber(100);
        }
    } else if (step == -8) {
        PlaySound(ReferenceWord.word);
        PostInstructions("Click Next to continue.");
    } else if (step == -7) {
        // The sample answers are ratios of the reference worked out by hand: twice is 200, three
        // times 300, half 50 and a tenth 10. They do not follow N100, so a new reference value
        // means changing them too. The word 'poik' is likewise written into the text apart from
        // ReferenceWord.
        PostInstructions(
            pick(
                "The line shown is your reference.  All you need to do is draw a line in the box, with a length based on the imaginary word.  ",
                "The number " + N100
                    + " is your reference.  All you need to do is type a number in the box next to each imaginary word.  ")
            + "The better the imaginary word sounds as a word of English, "
            + pick("the longer the line you should draw compared to the reference line.",
                   "the higher the number you will type compared to " + N100 + ".")
            + BlankLine
            + "For instance, if the word sounds like twice as good a word of English as 'poik,' then you would "
            + pick("draw a line twice as long as the reference line.  ",
                   "type a number twice as high as " + N100 + " - so you would type "
                       + std::to_string(200) + ".  ")
            + "If the imaginary word sounds three times as good a word in English as 'poik,' then you would "
            + pick("draw a number three times as long as the reference line.",
                   "type a number three times as high as " + N100 + " - so you would type "
                       + std::to_string(300) + ".")
            + BlankLine
            + "On the other hand, some of the imaginary words will sound worse than 'poik' as a word of English.  If the imaginary word sounds half as good as 'poik,' you will "
            + pick("draw a line half as long as the reference line.",
                   "type a number half as much as " + N100 + " - so you will type "
                       + std::to_string(50) + ".")
            + "  If the imaginary word sounds a tenth as good as 'poik,' you would "
            + pick("draw a line a tenth the length of the reference line, ",
                   "type a number a tenth the size of " + N100 + " - so you would type "
                       + std::to_string(10) + ",")
            + "and so on." + BlankLine + "Please click Next to continue.");
    } else if (step == -6) {
        PostInstructions(
            "Give each imaginary word "
            + pick("whatever line length seems appropriate relative to the reference line",
                   "whatever number seems appropriate relative to " + N100)
            + " -- the better the imaginary word sounds as a word of English, "
            + pick("the longer the line, ", "the larger the number, ")
            + "the worse the imaginary word sounds as a word of English, "
            + pick("the shorter the line.", "the smaller the number.")
            + pick(
                "  You may use any length of line you like, so long as it fits in the box.  ",
                "You may use any number, as large or as small as you need, including decimals if you like.  ")
            + pick(
                "For each word, draw a line and then click Next ",
                "For each word, enter a number into the box and click Next (or hit the Enter key) to move on to the next word.")
            + BlankLine
            + "First, we will give you a few words to practice on.  Click Next to continue.");
    } else if (step == -5) {
        // No judged word comes before this one, so the step sets the word directly instead of
        // using practiceStep, which would ask for an answer first.
        FirstTaskWord = FirstPracticeWords[0].word;
        practicePresentation();
    } else if (step == -4) {
        practiceStep(FirstPracticeWords[1].word);
    } else if (step == -3) {
        practiceStep(FirstPracticeWords[2].word);
    } else if (step == -2) {
        practiceStep(FirstPracticeWords[3].word);
    } else if (step == -1) {
        // Takes the answer to the fourth and last practice word, shown at step -2, before the
        // screen turns to the reference word.
        if (!ResponseOK(mode))
            return;
        writePracticeRecord();
        PostInstructions(
            "This completes the practice session for this part of the experiment." + BlankLine
            + "We will now give you a sequence of imaginary words.  "
            + pick(
                "Please draw a line for each one, as you just did, then click the Next button to continue.",
                "Please type a number for each one, as you just did, then click the Next button (or hit Enter) to continue.")
            + "  Don't stress too much over any one word.  Just give your best guess and move on to the next word.  There are no 'right' or 'wrong' answers -- we are just interested in your general impressions.  "
            + BlankLine
            + "We've posted the reference word again (above).  Please take one more look at it before moving on, because you will not be able to see it or hear it again.  Also, please click the Next button to hear it one more time.");
        // Comes after the record: WritePracticeRecord is given the label, mode and word but not
        // the answer, which it has to find elsewhere.
        PrepareTheResponseBoxes(mode);
        PostBlick(ReferenceWord.word);
        PostANumber(NoNumber);
    } else if (step == 0) {
        // The reference word is played but not judged, so this step and the next neither check nor
        // record an answer.
        PlaySound(ReferenceWord.word);
        PostBlick(ReferenceWord.word);
        PrepareTheResponseBoxes(mode);
        PostBlick(ReferenceWord.word);
        PostInstructions(BlankLine + "Click Next when you're ready to begin.");
    } else if (step == 1) {
        testPresentation(true);
    } else if (step >= 2 && step <= TrialCount) {
        // From here each step settles the word before it. With a TrialCount of 3, steps 2 and 3
        // record words one and two and show words two and three; step 4 records word three.
        if (!ResponseOK(mode))
            return;
        // Has to precede testPresentation, which would otherwise put the new word's name on the
        // old word's answer.
        PrintResponseData("testing phase 1", mode, FirstTaskWord);
        testPresentation(false);
    } else if (step == TrialCount + 1) {
        // The phase changes only once the last answer has been accepted; a refused one leaves
        // Phase and StepNumber as they are.
        if (!ResponseOK(mode))
            return;
        PrintResponseData("testing phase 1", mode, FirstTaskWord);
        PostInstructions(
            "This completes the first half of the experiment.  Please get the experimenter at this time.");
        PostBlick("");
        PrepareTheResponseBoxes(mode);
        Phase = PhaseText::SecondSetOfData;
        // SecondTask begins at -8 and has no branch for -9, so the count stands one short of its
        // first step and must rise by one before it shows anything.
        StepNumber = -9;
    }
}
