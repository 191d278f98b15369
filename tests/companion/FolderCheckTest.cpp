/*
 * Tests the check of a program folder on real files in a temporary folder. Most tests start from a
 * GoodFolder, in which a run can go through, spoil something in it and look at the outcome in two
 * ways: CheckFolder gives the problems and warnings as data, RunCheck prints them and returns
 * whether a run can go through. The larger tests are tables of cases, and each case gets a fresh
 * folder, so that nothing spoilt in one reaches the next. Counts are compared as well as messages,
 * so that a problem told twice or beside the point fails too.
 */
#include "FolderCheck.h"

#include "TempFolder.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace companion;

// The words that are played whatever the lists hold. The check looks for the sound of each, so a
// word missing from this array would make every GoodFolder fail.
const char *const FixedWords[]
    = {"poik", "bzarshk", "kip", "fim", "psoop", "toing", "lvog", "lem", "gzah", "toip", "vegr"};

// A short 16-bit mono PCM sound.
std::string Wave(std::size_t dataBytes = 200)
{
    // Lowest byte first, as RIFF files store numbers: 22050 is 0x5622 and becomes the bytes 22 56
    // 00 00.
    const auto u32 = [](std::uint32_t v) {
        return std::string {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF),
                            static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 24)};
    };
    // The lengths of 4 are needed because the literals hold NULs, at which a string made without a
    // length would end. The 44100 bytes a second are 22050 samples of two bytes each.
    const std::string fmt = std::string("\x01\x00\x01\x00", 4) + u32(22050) + u32(44100)
        + std::string("\x02\x00\x10\x00", 4);
    // The default of 200 bytes makes 100 samples. With 0 the chunk is still there but declares and
    // holds nothing, which one of the cases below needs.
    const std::string chunks = "fmt " + u32(16) + fmt + "data"
        + u32(static_cast<std::uint32_t>(dataBytes)) + std::string(dataBytes, '\x10');
    // The RIFF size counts what follows it: 4 for "WAVE" and 232 for the chunks make 236 with the
    // default data.
    return "RIFF" + u32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

// A program folder in which a run can go through: two test items, one filler, every sound, a
// player that runs, and the records of subject 12.
struct GoodFolder : TempFolder
{
    GoodFolder()
    {
        Write("testitems.txt", "blick\tbnick\tonset\t2.5\r\nplit\tpnit\tonset\t1\r\n");
        Write("fillers.txt", "vosh\tplain\t4\r\n");
        for (const char *word : {"blick", "bnick", "plit", "pnit", "vosh"})
            Write(std::string(word) + ".wav", Wave());
        for (const char *word : FixedWords)
            Write(std::string(word) + ".wav", Wave());
        // A script that ends with status 0 and prints nothing is enough to pass as a player whose
        // sound output opens.
        Write("mplay32.exe", "#!/bin/sh\nexit 0\n");
        Mode("mplay32.exe", 0755);
        // The subject number is the first field of the record, so the next subject of this folder
        // is 13.
        Write("Results.txt", " 12\tError\t2:05:07 PM\t12/20/2004\t 1.25 \tblank\r\n");
    }
    // An empty name gives the path of the folder itself with a slash after it; the cases below use
    // that to change the folder's own permissions.
    void Mode(const std::string &name, mode_t mode) const
    {
        ::chmod((path + "/" + name).c_str(), mode);
    }
    void Remove(const std::string &name) const { std::filesystem::remove(path + "/" + name); }
    void Folder(const std::string &name) const
    {
        // A folder cannot be made where a file of the same name stands. Removing a name that is
        // not there is no error.
        Remove(name);
        std::filesystem::create_directory(path + "/" + name);
    }
};

TEST(CheckFolder, AGoodFolderCanRun)
{
    GoodFolder folder;
    const FolderCheck check = CheckFolder(folder.path);
    // Each problem becomes a failure of its own, so a broken folder shows what is wrong with it
    // and not just that it cannot run.
    for (const FolderProblem &p : check.problems)
        ADD_FAILURE() << p.file << ":" << p.line << ": " << p.message;
    EXPECT_TRUE(check.CanRun());
    EXPECT_EQ(check.testItems, 2u);
    EXPECT_EQ(check.fillers, 1u);
    // Two items in two forms and one filler: 2 x 2 + 1 = 5.
    EXPECT_EQ(check.trials, 5u);
    // The 5 words of the lists and the 11 fixed words.
    EXPECT_EQ(check.soundsChecked, 16u);
    EXPECT_EQ(check.nextSubject, 13);

    std::ostringstream out;
    EXPECT_TRUE(RunCheck(folder.path, out));
    EXPECT_NE(out.str().find("Next subject number: 13"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("A run can go through"), std::string::npos) << out.str();
}

// Repeats one line count times. Equal lines are enough to pass a list's limit, because it counts
// lines and not different words.
std::string Lines(const std::string &line, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line;
    return text;
}

// A study of the records server needs no player and no Results.txt: online.json says so, or the
// caller does; either way its lists and sounds are checked as a station's are.
TEST(CheckFolder, AStudyOfTheServerIsCheckedForItsListsAndSounds)
{
    struct Case
    {
        const char *name;
        // onlineJson puts the mark into the folder, while forServer is the argument the caller
        // hands to RunCheck; the first two cases show that either is enough alone.
        bool onlineJson;
        bool forServer;
        bool lacksASound;
        bool canRun;
    };
    const Case cases[] = {
        {"online.json marks it", true, false, false, true},
        {"the caller says so", false, true, false, true},
        {"a station's folder needs its player", false, false, false, false},
        {"a sound is missing still", true, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GoodFolder folder;
        // The player and a usable Results.txt are taken away in every case, so the outcome depends
        // on whether the folder counts as a study for the server and on the missing sound.
        folder.Remove("mplay32.exe");
        folder.Folder("Results.txt"); // a station could not record there
        if (c.onlineJson)
            folder.Write("online.json", "{}");
        if (c.lacksASound)
            folder.Remove("vosh.wav");
        std::ostringstream out;
        EXPECT_EQ(RunCheck(folder.path, out, c.forServer), c.canRun) << out.str();
        const bool forServer = c.onlineJson || c.forServer;
        // Comparing the two truth values tests both directions: the phrase has to be there for a
        // server study and must not be there for a station.
        EXPECT_EQ(out.str().find("A study for the records server") != std::string::npos, forServer)
            << out.str();
        // The player may be named just when the folder is checked as a station's.
        EXPECT_EQ(out.str().find("mplay32.exe") != std::string::npos, !forServer) << out.str();
        EXPECT_EQ(out.str().find("vosh.wav") != std::string::npos, c.lacksASound) << out.str();
    }
}

TEST(CheckFolder, EachKindOfBadFolder)
{
    struct Case
    {
        const char *what;
        // Spoils a fresh GoodFolder before it is checked.
        std::function<void(GoodFolder &)> spoil;
        // Compared with the start of the problem's file, so "testitems.txt" also fits a problem
        // told of "testitems.txt and fillers.txt".
        const char *file;
        std::size_t line;
        // A part of the message; empty where the word-list reader words the problem itself.
        const char *message;
        // The number of problems expected in all. An empty line among the test items gives 2, one
        // for each of its two empty forms.
        std::size_t problems = 1;
        // Set where the case depends on a permission being refused to the user who runs the tests.
        bool needsNonRoot = false;
    };
    // The long lists repeat words whose sounds are there, so nothing but the limit is told. The
    // word with a NUL is built with its length of 9, as the literal would otherwise end at the
    // NUL. In the last case 2147483647 is the largest signed 32-bit number, so there is none after
    // it to give to the next subject.
    const Case cases[] = {
        {"no test items", [](GoodFolder &f) { f.Remove("testitems.txt"); }, "testitems.txt", 0,
         "missing"},
        {"no fillers", [](GoodFolder &f) { f.Remove("fillers.txt"); }, "fillers.txt", 0, "missing"},
        {"a folder named like a list", [](GoodFolder &f) { f.Folder("fillers.txt"); },
         "fillers.txt", 0, "not a file"},
        {"a list that may not be read", [](GoodFolder &f) { f.Mode("testitems.txt", 0); },
         "testitems.txt", 0, "cannot be read", 1, true},
        {"51 test items",
         [](GoodFolder &f) { f.Write("testitems.txt", Lines("blick\tbnick\tn\t1\r\n", 51)); },
         "testitems.txt", 51, ""},
        {"41 fillers", [](GoodFolder &f) { f.Write("fillers.txt", Lines("vosh\tn\t1\n", 41)); },
         "fillers.txt", 41, ""},
        {"one test item and no filler",
         [](GoodFolder &f) {
             f.Write("testitems.txt", "blick\tbnick\tn\t1\r\n");
             // The list is emptied, not removed, or the case would be about a missing file.
             f.Write("fillers.txt", "");
         },
         "testitems.txt", 0, ""},
        {"no trial at all",
         [](GoodFolder &f) {
             f.Write("testitems.txt", "");
             f.Write("fillers.txt", "");
         },
         "testitems.txt", 0, ""},
        {"a value too large to hold",
         [](GoodFolder &f) { f.Write("fillers.txt", "vosh\tplain\t1e999\r\n"); }, "fillers.txt", 1,
         ""},
        {"a word with a slash",
         [](GoodFolder &f) { f.Write("testitems.txt", "blick\tbnick\r\nplit\tp/nit\r\n"); },
         "testitems.txt", 2, "the violating form \"p/nit\": its sound path would leave"},
        {"a word with a backslash", [](GoodFolder &f) { f.Write("fillers.txt", "..\\vosh\r\n"); },
         "fillers.txt", 1, "would leave the program folder"},
        {"a word that is a folder step", [](GoodFolder &f) { f.Write("fillers.txt", "..\tn\t1"); },
         "fillers.txt", 1, "would leave the program folder"},
        {"a word with a NUL",
         [](GoodFolder &f) { f.Write("fillers.txt", std::string("vo\0sh\tn\t1", 9)); },
         "fillers.txt", 1, "would leave the program folder"},
        {"a list word without its sound", [](GoodFolder &f) { f.Remove("pnit.wav"); },
         "testitems.txt", 2, "the violating form \"pnit\": its sound \"pnit.wav\" is missing"},
        {"a word with a blank after it",
         [](GoodFolder &f) { f.Write("fillers.txt", "vosh \tplain\t4\r\n"); }, "fillers.txt", 1,
         "\"vosh .wav\" is missing (the word has a blank at its edge"},
        {"an empty line makes empty words",
         [](GoodFolder &f) { f.Write("testitems.txt", "blick\tbnick\r\n\r\nplit\tpnit\r\n"); },
         "testitems.txt", 2, "\".wav\" is missing (an empty field gives an empty word)", 2},
        {"a fixed word without its sound", [](GoodFolder &f) { f.Remove("lvog.wav"); }, "lvog.wav",
         0, "is missing; the program plays \"lvog\" as a practice word of the first"},
        {"the reference word without its sound", [](GoodFolder &f) { f.Remove("poik.wav"); },
         "poik.wav", 0, "the reference word"},
        {"a text file named .wav", [](GoodFolder &f) { f.Write("vosh.wav", "vosh\r\n"); },
         "fillers.txt", 1, "is not a sound: not a RIFF/WAVE"},
        {"a sound without samples", [](GoodFolder &f) { f.Write("gzah.wav", Wave(0)); }, "gzah.wav",
         0, "its data chunk is empty"},
        {"a folder named like a sound", [](GoodFolder &f) { f.Folder("blick.wav"); },
         "testitems.txt", 1, "is not a file"},
        {"a sound that may not be read", [](GoodFolder &f) { f.Mode("blick.wav", 0); },
         "testitems.txt", 1, "cannot be read", 1, true},
        {"no player", [](GoodFolder &f) { f.Remove("mplay32.exe"); }, "mplay32.exe", 0, "missing"},
        {"a player that may not be run", [](GoodFolder &f) { f.Mode("mplay32.exe", 0644); },
         "mplay32.exe", 0, "no execute permission"},
        {"a folder named like the player", [](GoodFolder &f) { f.Folder("mplay32.exe"); },
         "mplay32.exe", 0, "not a file"},
        {"Results.txt a folder", [](GoodFolder &f) { f.Folder("Results.txt"); }, "Results.txt", 0,
         "not a file"},
        {"Results.txt read-only", [](GoodFolder &f) { f.Mode("Results.txt", 0444); }, "Results.txt",
         0, "cannot be written", 1, true},
        {"no Results.txt in a read-only folder",
         [](GoodFolder &f) {
             // The file has to go first: once the folder is read-only, nothing in it can be
             // removed.
             f.Remove("Results.txt");
             // Mode 0555 still lets the folder be read and entered, so the lists and sounds are
             // found and just the making of a new file is refused.
             f.Mode("", 0555);
         },
         "Results.txt", 0, "the folder does not let the program make it", 1, true},
        {"no number after the last subject's",
         [](GoodFolder &f) { f.Write("Results.txt", " 3\tError\r\n 2147483647\tError\r\n"); },
         "Results.txt", 2, "no next number"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The player without execute permission is not marked for this, because on Linux even root
        // cannot run a file that has no execute bit at all.
        if (c.needsNonRoot && ::geteuid() == 0)
            continue; // permissions do not stop root
        GoodFolder folder;
        c.spoil(folder);
        const FolderCheck check = CheckFolder(folder.path);
        // Gives the folder its write permission back after the case that took it away; without it
        // an ordinary user could not delete the files inside.
        folder.Mode("", 0755);
        EXPECT_FALSE(check.CanRun());
        std::string all;
        bool found = false;
        // One problem that fits in file, line and wording is enough here, and the count below
        // makes sure that nothing else was told. An empty message is found in every text, so such
        // a case compares just the file and the line.
        for (const FolderProblem &p : check.problems) {
            all += p.file + ":" + std::to_string(p.line) + ": " + p.message + "\n";
            found = found
                || (p.file.rfind(c.file, 0) == 0 && p.line == c.line
                    && p.message.find(c.message) != std::string::npos);
        }
        EXPECT_TRUE(found) << all;
        EXPECT_EQ(check.problems.size(), c.problems) << all;
    }
}

// The same text as an editor saves it in UTF-16, little- or big-endian, with or without its
// byte-order mark.
std::string Utf16(const std::string &ascii, bool little, bool mark)
{
    // The mark is the same character in either byte order, so its two bytes are swapped like those
    // of the text.
    std::string bytes = mark ? (little ? "\xFF\xFE" : "\xFE\xFF") : "";
    // Each character becomes its own byte and a zero byte: "b" gives 62 00 in little-endian order
    // and 00 62 in big-endian order. This is right for ASCII text alone.
    for (const char c : ascii)
        bytes += little ? std::string {c, '\0'} : std::string {'\0', c};
    return bytes;
}

// Word lists as an editor here may save them, and what check says of each: refused (it names the
// file, the line and what to do) or let through with a warning of what the program will record.
TEST(CheckFolder, ListsAsEditorsSaveThem)
{
    struct Case
    {
        const char *what;
        std::function<void(GoodFolder &)> spoil;
        // A problem stops a run and a warning does not, so canRun is true in just those cases that
        // set warning.
        bool canRun;
        const char *file;
        std::size_t line;
        // Each part has to be found in the same message; the parts leave out wording that the case
        // is not about.
        std::vector<std::string> told; // parts of the one problem or warning
        bool warning = false;
    };
    const Case cases[] = {
        {"a list saved as UTF-8",
         [](GoodFolder &f) {
             f.Write("fillers.txt", "sr\xC3\xA4p\tplain\t4\r\n");
             // The sound is there under the very bytes of the list, so a missing sound cannot be
             // what is told: the encoding has to be noticed for itself. The bytes C3 A4 are one
             // letter in UTF-8 but two in Windows-1252, which is why the message is expected to
             // show two letters in its place.
             f.Write("sr\xC3\xA4p.wav", Wave());
         },
         false,
         "fillers.txt",
         1,
         {"holds letters saved as UTF-8 (\"sr\xC3\xA4p\")",
          "would show and record \"sr\xC3\x83\xC2\xA4p\"", "iconv -f UTF-8 -t WINDOWS-1252"}},
        {"UTF-8 on the second line of the test items",
         [](GoodFolder &f) {
             // The letter stands in the note and not in a word, so the case shows that the other
             // fields are looked at too.
             f.Write("testitems.txt", "blick\tbnick\tonset\t2.5\r\nplit\tpnit\tp\xC3\xB8\t1\r\n");
         },
         false,
         "testitems.txt",
         2,
         {"saved as UTF-8 (\"p\xC3\xB8\")"}},
        {"a UTF-16 list with its byte-order mark",
         [](GoodFolder &f) {
             f.Write("testitems.txt", Utf16("blick\tbnick\tonset\t2.5\r\n", true, true));
         },
         false,
         "testitems.txt",
         0,
         {"saved as UTF-16 (little-endian)", "iconv -f UTF-16"}},
        {"a long UTF-16 list: only its encoding is told",
         [](GoodFolder &f) {
             // With forty lines, a check that went on to the words would have far more than one
             // thing to say.
             f.Write("testitems.txt", Utf16(Lines("blick\tbnick\tonset\t2.5\r\n", 40), true, true));
         },
         false,
         "testitems.txt",
         0,
         {"saved as UTF-16 (little-endian)"}},
        {"a UTF-16 list without a byte-order mark",
         [](GoodFolder &f) { f.Write("fillers.txt", Utf16("vosh\tplain\t4\r\n", false, false)); },
         false,
         "fillers.txt",
         0,
         {"saved as UTF-16 (big-endian)"}},
        {"a byte-order mark before the first word",
         [](GoodFolder &f) {
             // The literal is in two pieces because "b" is a hexadecimal digit: written in one
             // piece, the escape \xBF would run on into the word blick.
             f.Write("testitems.txt",
                     "\xEF\xBB\xBF"
                     "blick\tbnick\tonset\t2.5\r\n");
         },
         false,
         "testitems.txt",
         1,
         {"begins with a byte-order mark", "without a byte-order mark"}},
        {"a test-item value with a decimal comma",
         [](GoodFolder &f) { f.Write("testitems.txt", "blick\tbnick\tonset\t6,5\r\n"); },
         true,
         "testitems.txt",
         1,
         {"the value \"6,5\" is not wholly a number: the program records 6 (the decimal point is "
          "always \".\"; write \"6.5\")"},
         true},
        {"a filler value with a decimal comma",
         [](GoodFolder &f) { f.Write("fillers.txt", "vosh\tplain\t0,25\r\n"); },
         true,
         "fillers.txt",
         1,
         {"\"0,25\" is not wholly a number: the program records 0 "},
         true},
        {"a value that is a word",
         [](GoodFolder &f) { f.Write("fillers.txt", "vosh\tplain\tfour\r\n"); },
         true,
         "fillers.txt",
         1,
         {"records 0 (the field does not begin with a number)"},
         true},
        {"a value with a unit after it",
         [](GoodFolder &f) { f.Write("fillers.txt", "vosh\tplain\t4 kHz\r\n"); },
         true,
         "fillers.txt",
         1,
         {"records 4 (what follows the number is not read)"},
         true},
        {"no value",
         [](GoodFolder &f) { f.Write("testitems.txt", "blick\tbnick\tonset\r\n"); },
         true,
         "testitems.txt",
         1,
         {"has no value: the program records 0"},
         true},
        {"a test-item line with blanks for TABs",
         [](GoodFolder &f) {
             // The second line is a good one, so the one problem has to come from the line without
             // TABs.
             f.Write("testitems.txt", "blick bnick onset 2.5\r\nplit\tpnit\tonset\t1\r\n");
         },
         false,
         "testitems.txt",
         1,
         {"holds no TAB: the fields of a line are separated by TABs, so the whole line \"blick "
          "bnick onset 2.5\" is taken as the control form"}},
        {"a filler line with blanks for TABs",
         [](GoodFolder &f) { f.Write("fillers.txt", "vosh plain 4\r\n"); },
         false,
         "fillers.txt",
         1,
         {"holds no TAB: the fields of a line are separated by TABs",
          "\"vosh plain 4\" is taken as the filler, and its sound \"vosh plain 4.wav\" is "
          "missing"}},
        {"a sound under the UTF-8 spelling of a Windows-1252 word",
         [](GoodFolder &f) {
             // The list has the letter as the single byte E4 of Windows-1252, and the file name
             // has it as the UTF-8 bytes C3 A4. They look the same on a screen but are different
             // names to the file system.
             f.Write("fillers.txt", "sr\xE4p\tplain\t4\r\n");
             f.Write("sr\xC3\xA4p.wav", Wave());
         },
         false,
         "fillers.txt",
         1,
         {"the filler \"sr\xC3\xA4p\": its sound \"sr\xC3\xA4p.wav\" is missing, but it is there "
          "under the wrong name",
          "mv 'sr\xC3\xA4p.wav' $'sr\\xe4p.wav'"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GoodFolder folder;
        c.spoil(folder);
        const FolderCheck check = CheckFolder(folder.path);
        std::string all;
        for (const FolderProblem &p : check.problems)
            all += p.file + ":" + std::to_string(p.line) + ": " + p.message + "\n";
        for (const FolderProblem &p : check.warnings)
            all += p.file + ":" + std::to_string(p.line) + ": warning: " + p.message + "\n";
        EXPECT_EQ(check.CanRun(), c.canRun) << all;
        // Exactly one thing is said, and it is the one the case is about.
        const std::vector<FolderProblem> &said = c.warning ? check.warnings : check.problems;
        // These two stop the case when they fail, because said[0] is read next and would not exist
        // in an empty vector. The first counts problems and warnings together; the second makes
        // sure that the one found is of the expected kind.
        ASSERT_EQ(check.problems.size() + check.warnings.size(), 1u) << all;
        ASSERT_EQ(said.size(), 1u) << all;
        EXPECT_EQ(said[0].file, c.file);
        EXPECT_EQ(said[0].line, c.line);
        for (const std::string &part : c.told)
            EXPECT_NE(said[0].message.find(part), std::string::npos) << part << "\nin: " << all;

        std::ostringstream out;
        EXPECT_EQ(RunCheck(folder.path, out), c.canRun);
        if (c.warning) {
            EXPECT_NE(out.str().find(std::string(c.file) + ":1: warning: "), std::string::npos)
                << out.str();
        }
    }
}

TEST(CheckFolder, AWindows1252ListWithItsSoundsNamedInItsBytesCanRun)
{
    GoodFolder folder;
    // The bytes E4 and E6 are one letter each in Windows-1252. Neither is valid UTF-8 here, since
    // a plain ASCII letter follows where UTF-8 needs a continuation byte.
    folder.Write("fillers.txt", "sr\xE4p\tpl\xE6n\t4\r\n");
    folder.Write("sr\xE4p.wav", Wave());
    const FolderCheck check = CheckFolder(folder.path);
    EXPECT_TRUE(check.CanRun());
    // Warnings have to be absent too, because CanRun alone stays true when there are some.
    EXPECT_TRUE(check.problems.empty() && check.warnings.empty());
}

// The player is run once without a sound, as the program runs it at start-up: one that opens no
// sound output is a problem, with what it said; one that does says which output it found.
TEST(CheckFolder, TriesTheSoundOutputAsTheProgramDoes)
{
    const struct
    {
        const char *name;
        // The script that takes the player's place. Inside the shell's quotes, '\'' closes the
        // quote, adds an apostrophe and opens it again, so the second line it prints reads
        // "ALSA's".
        const char *player;
        bool canRun;
        // What the player printed is expected without its leading "mplay32.exe: ", and in the
        // first case its two lines are joined by a semicolon. A silent player is told by its exit
        // status instead.
        const char *said;
    } cases[] = {
        {"no output opens",
         "#!/bin/sh\necho 'mplay32.exe: no sound server runs here' >&2\n"
         "echo 'mplay32.exe: cannot open ALSA'\\''s default audio device' >&2\nexit 1\n",
         false,
         "mplay32.exe: no sound can be played on this computer: the player tried the sound server "
         "and then ALSA's default audio device, and could open neither (no sound server runs "
         "here; cannot open ALSA's default audio device); the program would end at start-up\n"},
        {"a player that says nothing", "#!/bin/sh\nexit 3\n", false,
         "(it ended with the status 3)"},
        {"the sound server answers",
         "#!/bin/sh\necho 'mplay32.exe: the words will play through the sound server'\n", true,
         "Sound output: the words will play through the sound server\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GoodFolder folder;
        // The permissions are not set again, so this counts on the file staying executable when it
        // is written over.
        folder.Write("mplay32.exe", c.player);
        std::ostringstream out;
        EXPECT_EQ(RunCheck(folder.path, out), c.canRun) << out.str();
        EXPECT_NE(out.str().find(c.said), std::string::npos) << out.str();
    }
}

// "check ." names the folder by its path, not by the dot.
TEST(CheckFolder, NamesTheFolderItChecked)
{
    GoodFolder folder;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path);
    std::ostringstream out;
    const bool canRun = RunCheck(".", out);
    // Put back before anything is expected: the working folder belongs to the whole process, and
    // the tests that follow would otherwise run inside this test's folder.
    std::filesystem::current_path(before);
    EXPECT_TRUE(canRun) << out.str();
    // The path is resolved because the temporary folder may be reached through a symbolic link,
    // while the system reports the working folder without links. The full stop and line end after
    // it make sure that the path ends there.
    const std::string full = std::filesystem::canonical(folder.path).string();
    EXPECT_NE(out.str().find("A run can go through in " + full + ".\n"), std::string::npos)
        << out.str();
}

TEST(CheckFolder, AFolderThatIsNotThere)
{
    TempFolder folder;
    const FolderCheck check = CheckFolder(folder.path + "/nowhere");
    // Exactly one problem: the lists, sounds and player that are of course missing too are not
    // told one by one.
    ASSERT_EQ(check.problems.size(), 1u);
    EXPECT_EQ(check.problems[0].message, "not a folder");
    std::ostringstream out;
    EXPECT_FALSE(RunCheck(folder.path + "/nowhere", out));
    EXPECT_NE(out.str().find("would stop or be spoilt"), std::string::npos) << out.str();
}

TEST(CheckFolder, TheNextSubjectNumber)
{
    struct Case
    {
        const char *what;
        // The contents to give Results.txt. No value means that there is no such file, which is
        // not the same as an empty one.
        std::optional<std::string> results;
        std::int32_t next;
    };
    // In the third case the numbers are 12, 3 and 7: the last one gives 8, where the largest would
    // give 13. In the fourth the last line has no number, and the count starts again at 1 although
    // 12 stands above it.
    const Case cases[] = {
        {"no Results.txt yet", std::nullopt, 1},
        {"an empty Results.txt", "", 1},
        {"the last line counts, not the largest number", " 12\tx\r\n 3\tx\r\n 7\tx\r\n", 8},
        {"a last line that is no record", " 12\tx\r\nnotes\r\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GoodFolder folder;
        // GoodFolder comes with a Results.txt of its own, so the case without one has to remove
        // it.
        if (c.results)
            folder.Write("Results.txt", *c.results);
        else
            folder.Remove("Results.txt");
        const FolderCheck check = CheckFolder(folder.path);
        EXPECT_TRUE(check.CanRun());
        EXPECT_EQ(check.nextSubject, c.next);
        EXPECT_EQ(folder.Exists("Results.txt"), c.results.has_value()) << "the check makes nothing";
    }
}

} // namespace
