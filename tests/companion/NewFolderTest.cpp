/*
 * Runs MakeProgramFolder in this process against a scratch folder and compares what it made with
 * what it said. The fixture builds an installed program, two list paths and a request that names a
 * fake speech program. A test writes its lists, adjusts the request, calls Run(), and then looks
 * at three things: the files in the study folder, the report in `out`, and the starts of the
 * speech program read back by Calls(). Calls() reads a log on disk that outlives a run, so a test
 * that needs the starts of a later run alone calls ForgetCalls() before it. The command line is
 * tested apart, through RunNew and without the fixture.
 */
#include "NewFolder.h"

#include "TempFolder.h"
#include "WaveFile.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace companion;
namespace fs = std::filesystem;

// These eleven words get a sound in a study whatever its lists hold, so they are part of the sums
// below: with three words from the lists a run makes 11 + 3 = 14 sounds. "poik" is the first to be
// made, which the progress test relies on.
const std::vector<std::string> ProgramWords
    = {"poik", "bzarshk", "kip", "fim", "psoop", "toing", "lvog", "lem", "gzah", "toip", "vegr"};

// One start of the speech program: its arguments and the text it was given.
struct SpeakerCall
{
    std::vector<std::string> args;
    // What the speech program read from its standard input, kept apart from the arguments because
    // a word has to arrive here and not there.
    std::string text;
};

// Everything under a folder, path by path, with the bytes of the files.
std::map<std::string, std::string> Snapshot(const std::string &root)
{
    // The keys are paths relative to the root, so two snapshots of one folder compare equal when
    // the same names hold the same bytes.
    std::map<std::string, std::string> files;
    // A folder that is not there gives an empty map. Without this return the iterator below would
    // throw, and the refusal test takes snapshots before the study folder exists.
    if (!fs::exists(root))
        return files;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        // Binary mode keeps \r\n and Windows-1252 bytes as they are on disk.
        std::ifstream in(entry.path(), std::ios::binary);
        // Folders have no bytes to read, so they get a fixed mark; a subfolder that appears or
        // vanishes still changes the map.
        files[fs::relative(entry.path(), root).string()] = entry.is_regular_file()
            ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())
            : std::string("(folder)");
    }
    return files;
}

// A scratch place with the installed program and player to copy, the experimenter's lists and
// the stand-in for espeak-ng, which writes down every start.
struct NewFolderFixture : ::testing::Test
{
    NewFolderFixture()
    {
        // The two installed files differ in their bytes, so a test that compares the copies would
        // notice if one were written in place of the other.
        scratch.Write("installed/veltran", "#!/bin/sh\necho the program\n");
        scratch.Write("installed/mplay32.exe", "#!/bin/sh\nexit 0\n");
        ::chmod((scratch.path + "/installed/veltran").c_str(), 0755);
        ::chmod((scratch.path + "/installed/mplay32.exe").c_str(), 0755);
        // The log folder has to be there before the first start, and the variable set below tells
        // the fake speech program, which inherits the environment, where it is.
        fs::create_directory(scratch.path + "/speaker-log");
        ::setenv("FAKE_SPEAKER_LOG", (scratch.path + "/speaker-log").c_str(), 1);
        ::unsetenv("FAKE_SPEAKER_UNKNOWN_VOICE");
        // The study folder is only named here, not created: a test starts without it unless it
        // writes something under study/.
        request.folder = scratch.path + "/study";
        // The lists have names of their own, with a space, and lie outside the study, so the
        // report can tell the experimenter's file from the folder's testitems.txt or fillers.txt.
        request.items = scratch.path + "/my items.txt";
        request.fillers = scratch.path + "/my fillers.txt";
        request.programFrom = scratch.path + "/installed";
        request.speaker = FAKE_SPEAKER;
        request.voice = "en-us";
    }
    // The environment belongs to the whole test process, so the log path is taken back. The
    // unknown voice is cleared in the constructor instead, which keeps a test that sets it from
    // affecting the next one.
    ~NewFolderFixture() override { ::unsetenv("FAKE_SPEAKER_LOG"); }

    void Lists(const std::string &items, const std::string &fillers)
    {
        scratch.Write("my items.txt", items);
        scratch.Write("my fillers.txt", fillers);
    }
    // Empties both streams first, so that the checks after a second run in the same test see only
    // that run's text. The status is 0 for a folder that is ready and 1 when the run is refused or
    // the check finds something wrong.
    int Run()
    {
        out.str("");
        progress.str("");
        return MakeProgramFolder(request, out, progress);
    }
    std::string Study(const std::string &name) const { return scratch.Read("study/" + name); }
    bool InStudy(const std::string &name) const { return scratch.Exists("study/" + name); }

    // Reads the starts in order from 1.args, 2.args and so on, and stops at the first number that
    // is missing. With an empty log the result is empty, which is how tests prove that nothing was
    // started.
    std::vector<SpeakerCall> Calls() const
    {
        std::vector<SpeakerCall> calls;
        for (int n = 1; scratch.Exists("speaker-log/" + std::to_string(n) + ".args"); ++n) {
            SpeakerCall call;
            std::string args = scratch.Read("speaker-log/" + std::to_string(n) + ".args");
            // A zero byte ends an argument, so spaces and quotes inside one survive. From
            // "-v\0en-us\0" the loop takes "-v" at 0 to 2, then "en-us" at 3 to 8, and finds no
            // further zero byte at 9. Two zero bytes in a row give an empty argument.
            for (std::size_t start = 0, end; (end = args.find('\0', start)) != std::string::npos;
                 start = end + 1)
                call.args.push_back(args.substr(start, end - start));
            call.text = scratch.Read("speaker-log/" + std::to_string(n) + ".text");
            calls.push_back(call);
        }
        return calls;
    }
    // The folder is made again at once because FAKE_SPEAKER_LOG still points to it and the next
    // start writes there.
    void ForgetCalls() const
    {
        fs::remove_all(scratch.path + "/speaker-log");
        fs::create_directory(scratch.path + "/speaker-log");
    }
    bool Playable(const std::string &name) const
    {
        std::ifstream in(scratch.path + "/study/" + name, std::ios::binary);
        return InspectWave(in).playable;
    }
    // Lists the files whose names begin with ".new", the beginning of the temporary names used
    // while a sound is being made. The study folder must exist, since directory_iterator throws
    // otherwise. Searching backwards from position 0 can match only at the very start of the name.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> hidden;
        for (const auto &entry : fs::directory_iterator(request.folder))
            if (entry.path().filename().string().rfind(".new", 0) == 0)
                hidden.push_back(entry.path().filename().string());
        return hidden;
    }

    TempFolder scratch;
    // Tests change this between runs; Run() passes it on as it stands.
    NewFolderRequest request;
    std::ostringstream out;
    std::ostringstream progress;
};

TEST_F(NewFolderFixture, GoodListsMakeAFolderReadyForASubject)
{
    // The items are UTF-8, where \xC3\xB6 and \xC3\xA9 are two bytes each; in Windows-1252 they
    // become the single bytes \xF6 and \xE9. The fillers are plain ASCII, which is the same in
    // both and needs no conversion.
    Lists("blick\tbnick\tonset\t2.5\r\npl\xC3\xB6m\tcaf\xC3\xA9\tumlaut\t1\r\n",
          "vosh\tplain\t4\r\n");
    ASSERT_EQ(Run(), 0) << out.str();

    EXPECT_EQ(Study("veltran"), scratch.Read("installed/veltran"));
    EXPECT_EQ(Study("mplay32.exe"), scratch.Read("installed/mplay32.exe"));
    for (const char *program : {"veltran", "mplay32.exe"})
        EXPECT_EQ(fs::status(request.folder + "/" + program).permissions() & fs::perms::all,
                  fs::perms(0755))
            << program;
    // The UTF-8 list is written in the program's code page; the other stays as it stood.
    EXPECT_EQ(Study("testitems.txt"),
              "blick\tbnick\tonset\t2.5\r\npl\xF6m\tcaf\xE9\tumlaut\t1\r\n");
    EXPECT_EQ(Study("fillers.txt"), "vosh\tplain\t4\r\n");
    // The expected sounds are the eleven program words and five from the lists, 16 in all. The two
    // words with accents are given in Windows-1252, because a sound file is named by the bytes in
    // the converted list and not by those of the UTF-8 original.
    std::vector<std::string> words = ProgramWords;
    for (const char *word : {"blick", "bnick", "pl\xF6m", "caf\xE9", "vosh"})
        words.push_back(word);
    for (const std::string &word : words)
        EXPECT_TRUE(Playable(word + ".wav")) << word;
    EXPECT_EQ(Calls().size(), words.size() + 1) << "one trial of the voice, one start a sound";
    EXPECT_FALSE(InStudy("Results.txt")) << "the first run makes it";
    EXPECT_TRUE(Leftovers().empty());

    const std::string said = out.str();
    EXPECT_NE(said.find("testitems.txt: written from " + request.items
                        + ", converted from UTF-8 to Windows-1252."),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("16 sounds"), std::string::npos) << said;
    EXPECT_NE(said.find("Next subject number: 1\n"), std::string::npos) << said;
    EXPECT_NE(said.find("A run can go through in " + request.folder + "."), std::string::npos)
        << said;
}

TEST_F(NewFolderFixture, EachListTheProgramWouldRefuseIsRefusedAndNothingIsMade)
{
    std::string fiftyOne;
    for (int i = 0; i < 51; ++i)
        fiftyOne += "a" + std::to_string(i) + "\tb" + std::to_string(i) + "\tn\t1\r\n";
    std::string fortyOne;
    for (int i = 0; i < 41; ++i)
        fortyOne += "f" + std::to_string(i) + "\tn\t1\r\n";
    struct Case
    {
        const char *name;
        std::string items;
        std::string fillers;
        std::string told; // FILE:LINE: and a part of the message
    };
    const std::string items = request.items;
    const std::string fillers = request.fillers;
    // Some literals are split, as in "\xC5\x99" "ad", because a hex escape takes in all hex digits
    // that follow it, and "a" and "d" are such digits. The value of 400 nines is beyond the range
    // of a double, about 1.8e308, and the message quotes just its first 40 digits.
    const Case cases[] = {
        {"51 test items", fiftyOne, "vosh\tn\t1\r\n",
         items + ":51: the list holds 51 test items, and the program takes at most 50."},
        {"41 fillers", "blick\tbnick\tn\t1\r\n", fortyOne,
         fillers + ":41: the list holds 41 fillers, and the program takes at most 40."},
        {"a value too large to hold", "blick\tbnick\tn\t1\r\n",
         "vosh\tn\t1\r\nmabe\tn\t" + std::string(400, '9') + "\r\n",
         fillers + ":2: its value \"" + std::string(40, '9') + "...\" is too large a number"},
        {"no trial at all", "", "", items + " and " + fillers + ": neither list holds a word"},
        {"one test item and no filler", "blick\tbnick\tn\t1\r\n", "",
         "would always be presented one right after the other"},
        {"a UTF-8 letter Windows-1252 cannot hold",
         "blick\tbnick\tn\t1\r\n\xC5\x99"
         "ad\tx\tn\t1\r\n",
         "vosh\tn\t1\r\n", items + ":2: the list is saved as UTF-8, and its letter \"\xC5\x99\""},
        {"a UTF-8 mark before bytes that are not UTF-8",
         "\xEF\xBB\xBF"
         "bl\xF6"
         "ck\r\n",
         "vosh\tn\t1\r\n", items + ": the file starts with a UTF-8 mark but is not UTF-8"},
        {"a list that is not there", "blick\tbnick\tn\t1\r\n", "", fillers + ": cannot be read"},
    };
    // The cases run twice, since a refusal has to leave an absent folder absent and an existing
    // one unchanged to the byte.
    for (const bool folderThere : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (folderThere ? ", in a folder already there" : ""));
            // Clears away the folder of the case before, so that each case starts from the same
            // state.
            fs::remove_all(request.folder);
            if (folderThere)
                scratch.Write("study/Results.txt", " 3\tError\r\n");
            const auto before = Snapshot(request.folder);
            Lists(c.items, c.fillers);
            // Lists() writes both files, so the missing one has to be removed afterwards. The case
            // is found by its name: this string and the one in the table must stay the same.
            if (std::string(c.name) == "a list that is not there")
                fs::remove(request.fillers);
            ForgetCalls();
            EXPECT_EQ(Run(), 1);
            EXPECT_NE(out.str().find(c.told), std::string::npos) << out.str();
            EXPECT_NE(out.str().find("\nNothing was made.\n"), std::string::npos) << out.str();
            EXPECT_EQ(Snapshot(request.folder), before);
            // The lists are judged before the speech program is tried, so a refused list costs no
            // start at all, not even the trial of the voice.
            EXPECT_TRUE(Calls().empty());
        }
    }
}

TEST_F(NewFolderFixture, WithoutTheVoiceOrTheSpeechProgramNothingIsMade)
{
    // The lists are good throughout, and each step below brings in another cause of failure. The
    // folder stays absent after a failed run, so the next step starts from the same place.
    Lists("blick\tbnick\tn\t1\r\n", "vosh\tn\t1\r\n");
    ::setenv("FAKE_SPEAKER_UNKNOWN_VOICE", "xx-none", 1);
    request.voice = "xx-none";
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(out.str().find("The specified espeak-ng voice does not exist"), std::string::npos)
        << out.str();
    EXPECT_FALSE(fs::exists(request.folder));

    // The unknown voice is dropped before the speaker's path is broken, so that this failure can
    // come only from the program that is not there.
    request.voice.clear();
    request.speaker = scratch.path + "/no-such-espeak-ng";
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(out.str().find("apt-get install espeak-ng"), std::string::npos) << out.str();
    EXPECT_FALSE(fs::exists(request.folder));

    // With a working speaker again, the missing player is what stops the run.
    request.speaker = FAKE_SPEAKER;
    fs::remove(request.programFrom + "/mplay32.exe");
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(out.str().find("mplay32.exe: not found"), std::string::npos) << out.str();
    EXPECT_FALSE(fs::exists(request.folder));
}

TEST_F(NewFolderFixture, AFolderAlreadyThereOnlyGetsWhatItLacks)
{
    Lists("blick\tbnick\tn\t1\r\nplit\tpnit\tn\t2\r\n", "vosh\tn\t1\r\n");
    // The folder's own lists name other words than the experimenter's files: they are kept, and
    // their words are the ones that get sounds.
    scratch.Write("study/testitems.txt", "blick\tbnick\tn\t1\r\nmabe\tmape\tn\t3\r\n");
    // None of these contents is what a run would write itself, so any file that was replaced would
    // show up in the comparison with the snapshot.
    scratch.Write("study/veltran", "an older program");
    scratch.Write("study/Results.txt", " 12\tError\t2:05:07 PM\t12/20/2004\t 1.25 \tblank\r\n");
    scratch.Write("study/blick.wav", "a sound of the experimenter's own");
    scratch.Write("study/poik.wav", "recorded by hand");
    // An empty file still counts as present: it is not filled with a new sound, and the check
    // reports it on every run until someone deals with it.
    scratch.Write("study/kip.wav", "");
    const auto before = Snapshot(request.folder);

    EXPECT_EQ(Run(), 1) << "kip.wav is empty, which the check tells";
    for (const auto &[name, bytes] : before)
        EXPECT_EQ(Study(name), bytes) << name << " was changed";
    EXPECT_EQ(Study("fillers.txt"), "vosh\tn\t1\r\n");
    EXPECT_EQ(Study("mplay32.exe"), scratch.Read("installed/mplay32.exe"));
    // Only a start with "-w" writes a sound. The trial of the voice has no such argument and would
    // otherwise add its text to the set.
    std::set<std::string> spoken;
    for (const SpeakerCall &call : Calls())
        if (std::find(call.args.begin(), call.args.end(), "-w") != call.args.end())
            spoken.insert(call.text);
    // The folder's list gives blick, bnick, mabe and mape, and the new filler list gives vosh. As
    // blick.wav is there, four of them lack a sound; with the eleven program words less poik and
    // kip that makes 4 + 9 = 13, and 3 are left as they were.
    std::set<std::string> lacking {"bnick", "mabe", "mape", "vosh"};
    for (const std::string &word : ProgramWords)
        if (word != "poik" && word != "kip")
            lacking.insert(word);
    EXPECT_EQ(spoken, lacking);
    EXPECT_FALSE(InStudy("plit.wav")) << "the experimenter's file is not the folder's list";

    const std::string said = out.str();
    EXPECT_NE(said.find("testitems.txt: the folder's own list differs from " + request.items),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("Made in " + request.folder
                        + ": mplay32.exe, fillers.txt, Start this study.desktop, 13 sounds."),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("Left as it was: veltran, testitems.txt, Results.txt, 3 sounds."),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("kip.wav"), std::string::npos) << said;
    // The next number follows from the 12 in the Results.txt written above.
    EXPECT_NE(said.find("Next subject number: 13"), std::string::npos) << said;

    // Once more: nothing is lacking, so espeak-ng is not even started.
    ForgetCalls();
    // The status stays 1 in the second run, because kip.wav is still empty though nothing is left
    // to make.
    const auto complete = Snapshot(request.folder);
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(Snapshot(request.folder), complete);
    EXPECT_NE(out.str().find("Made in " + request.folder + ": nothing."), std::string::npos)
        << out.str();
}

TEST_F(NewFolderFixture, AFoldersOwnListInUtf8IsKeptAndToldHowToConvert)
{
    // The literal is split before "ck" because "c" is a hex digit and would be read as part of
    // \xB6.
    const std::string utf8 = "bl\xC3\xB6"
                             "ck\tbn\xC3\xB6"
                             "ck\tn\t1\r\n";
    // The same UTF-8 bytes are given as the experimenter's list and as the folder's own. The first
    // kind is converted on its way into a folder, the second is left alone and only reported.
    Lists(utf8, "vosh\tn\t1\r\n");
    scratch.Write("study/testitems.txt", utf8);
    Run();
    EXPECT_EQ(Study("testitems.txt"), utf8);
    EXPECT_NE(out.str().find("testitems.txt: it is not in Windows-1252; move it out of the folder "
                             "and give it to new as the list, which converts it."),
              std::string::npos)
        << out.str();
}

// Words holding what a shell or a command line would take for something else.
const std::vector<std::string> AwkwardWords = {
    "two words",     "\"quoted\"", "it's", "$(touch pwned)",
    "`touch pwned`", "a;b|c&d",    "-v",   "--stdin",
    "-w x.wav",      "*",          "~",    "pl\xF6m",
    "caf\xE9",       " edge ",     "100%", "<tag>",
};

// Makes one filler line for each word, with the same note and value. A word must hold no tab or
// line break, as these separate the fields and lines, and there may be at most 40 words, the limit
// for fillers.
std::string ListOf(const std::vector<std::string> &words)
{
    std::string fillers;
    for (const std::string &word : words)
        fillers += word + "\tnote\t1\r\n";
    return fillers;
}

TEST_F(NewFolderFixture, WordsReachTheSpeechProgramAsTextAndNameTheirFilesByTheirBytes)
{
    // The words are all fillers and the list of items is empty, which is accepted: a single list
    // with enough words is sufficient.
    Lists("", ListOf(AwkwardWords));
    ASSERT_EQ(Run(), 0) << out.str();
    std::map<std::string, std::string> textOfSound;
    // The speech program is told to write to this one name for every word, so an awkward word
    // never becomes part of its command line. The process id is this test's own, because
    // MakeProgramFolder runs inside it.
    const std::string hidden = ".new-sound-" + std::to_string(::getpid()) + ".wav";
    for (const SpeakerCall &call : Calls()) {
        // The arguments are the program's own, the same for every word: the word is never one.
        if (call.args.size() == 5) {
            EXPECT_EQ(call.args,
                      (std::vector<std::string> {FAKE_SPEAKER, "-v", "en-us", "-q", "--stdin"}));
            continue;
        }
        // An ASSERT, because the lines below index up to 5 and would read past the end of a
        // shorter list.
        ASSERT_EQ(call.args.size(), 6u);
        EXPECT_EQ(call.args[3], "-w");
        EXPECT_EQ(fs::path(call.args[4]).filename().string(), hidden);
        EXPECT_EQ(call.args[5], "--stdin");
        textOfSound[call.text] = call.args[4];
    }
    // The list holds these words in Windows-1252, but they are spoken from UTF-8, so \xF6 arrives
    // as \xC3\xB6. The other words are ASCII and arrive unchanged.
    const std::map<std::string, std::string> utf8 {{"pl\xF6m", "pl\xC3\xB6m"},
                                                   {"caf\xE9", "caf\xC3\xA9"}};
    for (const std::string &word : AwkwardWords) {
        SCOPED_TRACE(word);
        EXPECT_TRUE(Playable(word + ".wav"));
        const std::string text = utf8.count(word) ? utf8.at(word) : word;
        // The comparison is exact: a line break added to the text, or the spaces around " edge "
        // trimmed away, would make it fail.
        EXPECT_EQ(textOfSound.count(text), 1u) << "spoken as its letters, in UTF-8";
    }
    // A shell would have run "$(touch pwned)" or "`touch pwned`" and left this file, either in the
    // study folder or in the test's own working folder, so both are looked at.
    EXPECT_FALSE(fs::exists(request.folder + "/pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(NewFolderFixture, TheRealEspeakNgSpeaksAwkwardWords)
{
    if (std::string(ESPEAK_NG).empty())
        GTEST_SKIP() << "espeak-ng is not installed";
    // The real program keeps no log, so this test can judge only by the files: playable sounds, no
    // trace of a command and no temporary file left.
    request.speaker = ESPEAK_NG;
    request.voice.clear();
    Lists("", ListOf(AwkwardWords));
    ASSERT_EQ(Run(), 0) << out.str();
    for (const std::string &word : AwkwardWords)
        EXPECT_TRUE(Playable(word + ".wav")) << word;
    EXPECT_FALSE(fs::exists(request.folder + "/pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(NewFolderFixture, WordsTheProgramNeverPlaysGetNoSound)
{
    // The second line begins with a tab, so its first word is empty. The four bad words are spread
    // over two lines to let the report show a line number for each.
    Lists("a/b\t..\tn\t1\r\n\tback\\slash\tn\t1\r\n", "vosh\tn\t1\r\n");
    EXPECT_EQ(Run(), 1) << "the check tells the words that cannot be played";
    // The empty text is among those ruled out for every start, so the trial of the voice has to
    // speak something too.
    for (const SpeakerCall &call : Calls())
        for (const char *word : {"a/b", "..", "back\\slash", ""})
            EXPECT_NE(call.text, word);
    const std::string said = out.str();
    EXPECT_NE(said.find("testitems.txt:1: \"a/b\" gets no sound: its sound path would leave the "
                        "program folder"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("testitems.txt:2: \"\" gets no sound: an empty word"), std::string::npos)
        << said;
    EXPECT_TRUE(Playable("vosh.wav"));
    EXPECT_FALSE(fs::exists(scratch.path + "/b.wav"));
}

TEST_F(NewFolderFixture, AProgressLineUnlessQuiet)
{
    Lists("blick\tbnick\tn\t1\r\n", "vosh\tn\t1\r\n");
    ASSERT_EQ(Run(), 0) << out.str();
    // The order is the program's words first, then the test items, then the fillers: poik is 1,
    // and vosh comes last at 11 + 2 + 1 = 14.
    EXPECT_NE(progress.str().find("Making sounds: 1 of 14 \"poik\"\n"), std::string::npos)
        << progress.str();
    EXPECT_NE(progress.str().find("Making sounds: 14 of 14 \"vosh\"\n"), std::string::npos)
        << progress.str();

    // Without the folder all 14 sounds have to be made again, so the silence that follows is due
    // to `quiet` and not to a lack of work.
    fs::remove_all(request.folder);
    request.quiet = true;
    ASSERT_EQ(Run(), 0) << out.str();
    EXPECT_EQ(progress.str(), "");
}

TEST_F(NewFolderFixture, OnlineMakesAStudyOfTheServerWithoutTheProgram)
{
    Lists("blick\tbnick\tonset\t2.5\r\n", "vosh\tplain\t4\r\n");
    request.online = true;
    // This path does not exist. In an ordinary study the missing program would end the run with
    // status 1, as the test of the missing player shows.
    request.programFrom = scratch.path + "/nothing here"; // the program is not asked for
    ASSERT_EQ(Run(), 0) << out.str();

    EXPECT_FALSE(InStudy("veltran"));
    EXPECT_FALSE(InStudy("mplay32.exe"));
    EXPECT_FALSE(InStudy("Results.txt"));
    EXPECT_EQ(Study("testitems.txt"), "blick\tbnick\tonset\t2.5\r\n");
    for (const char *word : {"poik", "vegr", "blick", "bnick", "vosh"})
        EXPECT_TRUE(Playable(std::string(word) + ".wav")) << word;
    // The settings start out with an empty completion address and three parameter names, and are
    // compared byte for byte, including the indents and the last line break.
    EXPECT_EQ(Study("online.json"),
              "{\n  \"completion_url\": \"\",\n  \"recruiting_parameters\": [\"PROLIFIC_PID\", "
              "\"STUDY_ID\", \"SESSION_ID\"]\n}\n");
    EXPECT_EQ(fs::status(request.folder + "/online.json").permissions() & fs::perms::all,
              fs::perms(0644));
    const std::string said = out.str();
    EXPECT_NE(said.find("Made in " + request.folder
                        + ": testitems.txt, fillers.txt, online.json, "
                          "14 sounds."),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("A study for the records server"), std::string::npos) << said;
    // Subject numbers are not announced for an online study, though the same lists would bring the
    // line in an ordinary one.
    EXPECT_EQ(said.find("Next subject number"), std::string::npos) << said;
    EXPECT_NE(said.find("A run can go through in " + request.folder + "."), std::string::npos)
        << said;

    // The experimenter's own settings are never replaced.
    scratch.Write("study/online.json", R"({"completion_url": "https://example.org/done"})");
    ForgetCalls();
    EXPECT_EQ(Run(), 0) << out.str();
    EXPECT_EQ(Study("online.json"), R"({"completion_url": "https://example.org/done"})");
    EXPECT_NE(out.str().find("Left as it was: testitems.txt, fillers.txt, online.json, 14 sounds."),
              std::string::npos)
        << out.str();
    EXPECT_TRUE(Calls().empty());
}

// The server reads a study as a user of its own: made with sudo under a umask that keeps files
// from others, the study's folder and its files are still open to every user to read, and to no
// one else to write.
TEST_F(NewFolderFixture, OnlineStudyIsReadableByTheServersUserWhateverTheUmask)
{
    Lists("blick\tbnick\tonset\t2.5\r\n", "vosh\tplain\t4\r\n");
    request.online = true;
    // 077 takes every permission from group and others: a file created with 0666 would end up as
    // 0600. The umask belongs to the whole process, so it is put back right after the run and
    // before the ASSERT, which may leave the test early.
    const mode_t umaskBefore = ::umask(077);
    const int status = Run();
    ::umask(umaskBefore);
    ASSERT_EQ(status, 0) << out.str();

    const fs::perms readable = fs::perms::group_read | fs::perms::others_read;
    // On a folder the execute bit is what lets a user reach the files inside; read permission
    // alone would only show their names.
    const fs::perms searchable = fs::perms::group_exec | fs::perms::others_exec;
    const fs::perms folder = fs::status(request.folder).permissions();
    EXPECT_EQ(folder & (readable | searchable), readable | searchable);
    std::size_t files = 0;
    for (const auto &entry : fs::directory_iterator(request.folder)) {
        const fs::perms mode = entry.status().permissions();
        // Comparing with the whole mask asks for both bits: 0644 & 0044 is 0044 and passes, while
        // 0640 & 0044 is 0040 and fails.
        EXPECT_EQ(mode & readable, readable) << entry.path();
        EXPECT_EQ(mode & (fs::perms::group_write | fs::perms::others_write), fs::perms::none)
            << entry.path();
        ++files;
    }
    // The count proves that the loop saw the complete study, 17 files, and did not pass merely
    // because there was little to look at.
    EXPECT_EQ(files, 3u + 14u); // the two lists, online.json and the sounds
}

TEST_F(NewFolderFixture, OnlineStillRefusesWhatTheProgramWouldRefuse)
{
    // One test item with no filler would have to follow itself, the same ground for refusal as in
    // an ordinary study.
    Lists("blick\tbnick\tonset\t2.5\r\n", "");
    request.online = true;
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(out.str().find("Nothing was made."), std::string::npos) << out.str();
    EXPECT_FALSE(fs::exists(request.folder));
}

TEST(RunNew, AWrongCommandLineIsTold)
{
    // In order: nothing at all, no lists, no fillers, an option without its value, a second
    // folder, an unknown option, and --from together with --online.
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"folder"},
        {"folder", "--items", "a.txt"},
        {"folder", "--items", "a.txt", "--fillers"},
        {"folder", "other", "--items", "a.txt", "--fillers", "b.txt"},
        {"folder", "--items", "a.txt", "--fillers", "b.txt", "--loud"},
        {"folder", "--items", "a.txt", "--fillers", "b.txt", "--online", "--from", "dir"},
    };
    for (const auto &line : lines) {
        std::ostringstream out;
        std::ostringstream err;
        // 2 stands for a command line that cannot be used, apart from the 1 of a run that was
        // refused. The message goes to `err`, and no folder is made in the working folder.
        EXPECT_EQ(RunNew(line, out, err, false), 2);
        EXPECT_FALSE(err.str().empty());
        EXPECT_FALSE(fs::exists("folder"));
    }
}

} // namespace
