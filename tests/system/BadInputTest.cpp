// What an experimenter's folder may hold that it should not: word lists with NUL bytes, bytes
// the code page leaves undefined, lines of a megabyte, more lines than the tables hold or none at
// all; a Results.txt that this user may not write or that another program holds; a program folder
// that takes no new file. Each start-up either runs or ends with a message that says what is
// wrong, and never crashes or hangs. Real files in a real folder throughout.

#include "KillScript.h"
#include "SystemTestSupport.h"

#include "platform/PosixFiles.h"
#include "scripts/ScriptWords.h"
#include "text/Windows1252.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
using namespace std::string_literals;

const std::string HeldOpen
    = "It looks like the file Results.txt, which the program edits, is already open in some "
      "other program.  Please close this file, then click OK to continue.";
const std::string Megabyte(1 << 20, 'm');
const std::string MegabyteOfDigits(1 << 20, '7');

// A start-up in a real folder: the station's files are the real ones, watched.
struct Start
{
    explicit Start(const std::string &folder)
    {
        UseFolder(station, files, folder);
        station.form->OnLoad();
    }
    bool ended() const { return station.form->HasEnded(); }
    std::string lastMessage() const
    {
        return station.messageBox.shown.empty() ? "" : station.messageBox.shown.back();
    }

    FakeStation station;
    PosixFiles real;
    WatchedFiles files {real};
};

// Problems of a start-up that must have ended with one message holding every piece.
std::string EndedSaying(const Start &start, const std::vector<std::string> &pieces)
{
    std::string problems;
    if (!start.ended())
        problems += "start-up went on; ";
    if (start.station.window.exitStatus != 1)
        problems += "exit status " + std::to_string(start.station.window.exitStatus) + "; ";
    if (start.station.messageBox.shown.size() != 1)
        problems += std::to_string(start.station.messageBox.shown.size()) + " messages; ";
    const std::string message = start.lastMessage();
    // A message is read by a person: a line of a megabyte must not come back in it whole.
    if (message.size() > 600)
        problems += "a message of " + std::to_string(message.size()) + " characters; ";
    for (const auto &piece : pieces)
        if (message.find(piece) == std::string::npos)
            problems += "no \"" + piece + "\" in: " + message.substr(0, 300) + "; ";
    return problems;
}

// ---- Word lists ----

struct ListCase
{
    const char *name;
    std::optional<std::string> testItems; // nullopt: no such file
    std::optional<std::string> fillers;
    // Pieces of the message that ends start-up; empty when the run goes on.
    std::vector<std::string> message;
};

std::string ManyLines(std::size_t count)
{
    std::string list;
    list.reserve(count * 8);
    for (std::size_t i = 0; i < count; ++i)
        list += "w\tn\t1\r\n";
    return list;
}

const ListCase ListsThatStopTheRun[] = {
    {"no testitems.txt", std::nullopt, "vegr\tlem\t4\r\n", {"testitems.txt", "is not in"}},
    {"no fillers.txt", "toip\ttoing\tlvog\t2.5\r\n", std::nullopt, {"fillers.txt", "is not in"}},
    {"both empty", "", "", {"testitems.txt", "fillers.txt", "no trial"}},
    {"one test item and no filler", "toip\ttoing\tlvog\t2.5\r\n", "", {"single test item"}},
    {"51 test items", ManyLines(51), "", {"testitems.txt", "51", "50"}},
    {"41 fillers", "", ManyLines(41), {"fillers.txt", "41", "40"}},
    {"a million test items", ManyLines(1000000), "", {"testitems.txt", "1000000", "50"}},
    {"a value of a megabyte of digits",
     "toip\ttoing\tlvog\t" + MegabyteOfDigits + "\r\n",
     "vegr\tlem\t4\r\n",
     {"testitems.txt", "Line 1", "too large"}},
    {"a filler value beyond single precision",
     "",
     "vegr\tlem\t1e39\r\nx\ty\t1\r\n",
     {"fillers.txt", "Line 1", "too large"}},
};

void PrintTo(const ListCase &c, std::ostream *os)
{
    *os << c.name;
}

class ListsThatStop : public ::testing::TestWithParam<ListCase>
{
};

TEST_P(ListsThatStop, StartUpEndsWithItsMessageAndWritesNothing)
{
    const ListCase &c = GetParam();
    TempFolder folder;
    if (c.testItems)
        WriteWholeFile(folder.path("testitems.txt"), *c.testItems);
    if (c.fillers)
        WriteWholeFile(folder.path("fillers.txt"), *c.fillers);
    Start start(folder.folder);
    auto pieces = c.message;
    pieces.push_back(folder.folder);
    pieces.push_back("will end");
    EXPECT_EQ(EndedSaying(start, pieces), "");
    EXPECT_FALSE(std::filesystem::exists(folder.path("Results.txt")));
}

INSTANTIATE_TEST_SUITE_P(BadInput, ListsThatStop, ::testing::ValuesIn(ListsThatStopTheRun),
                         [](const auto &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(BadInput, AWordListThatIsAFolderCannotBeRead)
{
    TempFolder folder;
    ASSERT_EQ(::mkdir(folder.path("testitems.txt").c_str(), 0755), 0);
    WriteWholeFile(folder.path("fillers.txt"), "vegr\tlem\t4\r\n");
    Start start(folder.folder);
    EXPECT_EQ(EndedSaying(start, {"testitems.txt", "could not be read", "75", folder.folder}), "");
}

// Sounds in a real folder, read as the program reads them: a folder with the sound of every word
// the run plays starts; without one, or with something else under a sound's name, start-up ends
// naming it, and Results.txt is as it was, with no backup made.
TEST(BadInput, SoundsInARealFolder)
{
    struct Case
    {
        const char *what;
        void (*spoil)(TempFolder &);
        const char *told; // empty: the run goes on
    };
    const Case cases[] = {
        {"every sound there", [](TempFolder &) {}, ""},
        {"no poik.wav", [](TempFolder &f) { ::unlink(f.path("poik.wav").c_str()); },
         "the reference word \"poik\": poik.wav is missing"},
        {"a text file under a sound's name",
         [](TempFolder &f) { WriteWholeFile(f.path("mabe.wav"), "mabe\r\n"); },
         "filler 1 \"mabe\": mabe.wav is not a sound"},
        {"a folder under a sound's name",
         [](TempFolder &f) {
             ::unlink(f.path("pnin.wav").c_str());
             ::mkdir(f.path("pnin.wav").c_str(), 0755);
         },
         "\"pnin\": pnin.wav is not a file that can be read (error number 75"},
    };
    const std::string results = " 12\tError\t2:05:07 PM\t12/20/2004\t 1 \tblank\r\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        WriteWholeFile(folder.path("testitems.txt"), "plin\tpnin\tonset pn\t1\r\n");
        WriteWholeFile(folder.path("fillers.txt"), "mabe\tfiller a\t2\r\n");
        for (const char *word : {"plin", "pnin", "mabe"})
            WriteWholeFile(folder.path(std::string(word) + ".wav"), ShortSound());
        for (const ScriptWord &script : ScriptWords)
            WriteWholeFile(folder.path(std::string(script.word) + ".wav"), ShortSound());
        WriteWholeFile(folder.path("Results.txt"), results);
        c.spoil(folder);

        FakeStation station;
        PosixFiles real;
        WatchedFiles files(real);
        files.soundsPresent = false;
        UseFolder(station, files, folder.folder);
        station.form->OnLoad();
        if (*c.told == '\0') {
            EXPECT_FALSE(station.form->HasEnded()) << station.messageBox.shown[0];
            EXPECT_EQ(station.form->SubjectNumber, 13);
            station.form->OnExitClick();
            continue;
        }
        ASSERT_EQ(station.messageBox.shown.size(), 1u);
        EXPECT_NE(station.messageBox.shown[0].find(c.told), std::string::npos)
            << station.messageBox.shown[0];
        EXPECT_EQ(station.window.exitStatus, 1);
        EXPECT_EQ(ReadWholeFile(folder.path("Results.txt")), results);
        EXPECT_FALSE(std::filesystem::exists(folder.path(".Results.txt.writing")));
        for (const auto &entry : std::filesystem::directory_iterator(folder.folder))
            EXPECT_NE(entry.path().filename().string().rfind("BackupOfResults_", 0), 0u);
    }
}

// Lists the run takes as they stand: the words are kept byte for byte, go into the records as
// they are, and whole runs go through.
struct OddWords
{
    const char *name;
    std::string testItems;
    std::string fillers;
    std::string word; // a word of the lists that the records must hold as it is
};

const OddWords ListsThatRun[] = {
    {"NUL bytes", "to\0ip\tto\0ing\tn\0te\t2\0.5\r\nplin\tpnin\tonset pn\t1\r\n"s,
     "ve\0gr\tlem\t4\r\n"s, "to\0ip"s},
    {"bytes the code page leaves undefined",
     "\x81\x8D\tx\x8F\x90\tnote\t1\r\nplin\tpnin\tonset\t2\r\n", "\x9D\tlem\t4\r\n", "\x81\x8D"},
    {"a word of a megabyte", "toip\t" + Megabyte + "\tlvog\t2.5\r\nplin\tpnin\tonset pn\t1\r\n",
     "vegr\tlem\t4\r\n", Megabyte},
    {"a note of a megabyte and a line of TABs",
     "toip\ttoing\t" + Megabyte + "\t3\r\n" + std::string(4096, '\t') + "\r\n", "vegr\tlem\t4",
     "toing"},
    {"line ends of every kind", "toip\ttoing\tlvog\t2.5\rplin\tpnin\tonset pn\t1\nstad\tsdad\tx\t2",
     "vegr\tlem\t4\r\n\r\n", "sdad"},
    {"fillers only", "", "gorp\tonly filler\t7\r\n", "gorp"},
};

void PrintTo(const OddWords &c, std::ostream *os)
{
    *os << c.name;
}

class ListsThatGoOn : public ::testing::TestWithParam<OddWords>
{
};

TEST_P(ListsThatGoOn, AWholeRunKeepsTheWordsAsTheyStand)
{
    const OddWords &c = GetParam();
    TempFolder folder;
    WriteWholeFile(folder.path("testitems.txt"), c.testItems);
    WriteWholeFile(folder.path("fillers.txt"), c.fillers);
    Start start(folder.folder);
    ASSERT_FALSE(start.ended()) << start.lastMessage().substr(0, 300);
    ScriptedSubject subject(start.station, 5);
    ASSERT_TRUE(subject.runToTheEnd());
    EXPECT_EQ(start.station.window.exitStatus, 0) << start.lastMessage().substr(0, 300);

    const std::string results = ReadWholeFile(folder.path("Results.txt"));
    std::vector<std::string> problems;
    const auto records = WholeRecords(results, problems);
    for (const auto &p : problems)
        ADD_FAILURE() << p.substr(0, 300);
    int holding = 0;
    for (const auto &record : records)
        holding += record.find("\t" + c.word + "\t") != std::string::npos ? 1 : 0;
    // Its trial in both phases at least.
    EXPECT_GE(holding, 2) << "the word is not in the records as it stands";
}

INSTANTIATE_TEST_SUITE_P(BadInput, ListsThatGoOn, ::testing::ValuesIn(ListsThatRun),
                         [](const auto &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(BadInput, BytesTheCodePageLeavesUndefinedAreKeptAndShownAsReplacementCharacters)
{
    TempFolder folder;
    WriteWholeFile(folder.path("testitems.txt"),
                   "\x81\x8D\x8F\x90\x9D\tb\x81\tc\t1\r\nplin\tpnin\tn\t1\r\n");
    WriteWholeFile(folder.path("fillers.txt"), "vegr\tlem\t4\r\n");
    Start start(folder.folder);
    ASSERT_FALSE(start.ended());
    const std::string &word = start.station.form->TestWord[1][1];
    EXPECT_EQ(word, "\x81\x8D\x8F\x90\x9D");
    EXPECT_EQ(Windows1252ToUtf8(word), "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(Windows1252ToUtf8(start.station.form->TestWord[1][2]), "b\uFFFD");
}

// ---- Results.txt ----

TEST(BadInput, AResultsFileWithNulBytesAndALastLineOfAMegabyteNumbersTheNextSubject)
{
    TempFolder folder;
    WriteWholeFile(folder.path("testitems.txt"), "toip\ttoing\tlvog\t2.5\r\n");
    WriteWholeFile(folder.path("fillers.txt"), "vegr\tlem\t4\r\n");
    const std::string earlier = " 3\tEr\0ror\r\n 41\t"s + Megabyte; // and no line end
    WriteWholeFile(folder.path("Results.txt"), earlier);
    Start start(folder.folder);
    ASSERT_FALSE(start.ended()) << start.lastMessage();
    EXPECT_EQ(start.station.form->SubjectNumber, 42);
    ScriptedSubject subject(start.station, 3);
    ASSERT_TRUE(subject.runToTheEnd());
    // The run's records follow on lines of their own, the earlier bytes untouched.
    const std::string results = ReadWholeFile(folder.path("Results.txt"));
    ASSERT_EQ(results.compare(0, earlier.size(), earlier), 0);
    std::vector<std::string> problems;
    const auto records = WholeRecords(results.substr(earlier.size() + 2), problems);
    EXPECT_EQ(results.substr(earlier.size(), 2), "\r\n");
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front().substr(0, 300));
    EXPECT_GT(records.size(), 30u);
}

TEST(BadInput, ASubjectNumberOfAMegabyteOfDigitsIsAnOverflow)
{
    TempFolder folder;
    WriteWholeFile(folder.path("testitems.txt"), "toip\ttoing\tlvog\t2.5\r\n");
    WriteWholeFile(folder.path("fillers.txt"), "vegr\tlem\t4\r\n");
    WriteWholeFile(folder.path("Results.txt"), " " + MegabyteOfDigits + "\tError\r\n");
    Start start(folder.folder);
    EXPECT_EQ(EndedSaying(start, {}), "");
    EXPECT_EQ(start.lastMessage(), "Program failed.  Location is 86502, error number is  6.");
}

TEST(BadInput, AResultsFileThatIsAFolderEndsTheProgram)
{
    TempFolder folder;
    WriteWholeFile(folder.path("testitems.txt"), "toip\ttoing\tlvog\t2.5\r\n");
    WriteWholeFile(folder.path("fillers.txt"), "vegr\tlem\t4\r\n");
    ASSERT_EQ(::mkdir(folder.path("Results.txt").c_str(), 0755), 0);
    Start start(folder.folder);
    EXPECT_EQ(EndedSaying(start, {}), "");
    EXPECT_EQ(start.lastMessage(), "Program failed.  Location is 86502, error number is  75.");
}

// Another program holds Results.txt (permission denied) at each step of opening, three times over;
// each time the subject presses OK the step is tried again, and then the run goes on.
struct HeldStep
{
    const char *name;
    const char *kind;
    bool exists;
};

void PrintTo(const HeldStep &c, std::ostream *os)
{
    *os << c.name;
}

class ResultsHeldOpen : public ::testing::TestWithParam<HeldStep>
{
};

TEST_P(ResultsHeldOpen, TheMessageRepeatsUntilTheFileIsFreeThenTheRunGoesOn)
{
    const HeldStep &c = GetParam();
    TempFolder folder;
    WriteWholeFile(folder.path("testitems.txt"), "toip\ttoing\tlvog\t2.5\r\n");
    WriteWholeFile(folder.path("fillers.txt"), "vegr\tlem\t4\r\n");
    if (c.exists)
        WriteWholeFile(folder.path("Results.txt"),
                       " 12\tError\t2:05:07 PM\t12/20/2004\t 1 \tblank\r\n");
    FakeStation station;
    PosixFiles real;
    WatchedFiles files(real);
    files.failNext(c.kind, folder.path("Results.txt"), {70, 70, 70});
    UseFolder(station, files, folder.folder);
    station.form->OnLoad();
    ASSERT_FALSE(station.form->HasEnded());
    EXPECT_EQ(station.messageBox.shown, std::vector<std::string>(3, HeldOpen));
    EXPECT_EQ(station.form->SubjectNumber, c.exists ? 13 : 1);
    ScriptedSubject subject(station, 9);
    ASSERT_TRUE(subject.runToTheEnd());
    std::vector<std::string> problems;
    EXPECT_GT(WholeRecords(ReadWholeFile(folder.path("Results.txt")), problems).size(), 30u);
    EXPECT_TRUE(problems.empty());
}

INSTANTIATE_TEST_SUITE_P(BadInput, ResultsHeldOpen,
                         ::testing::Values(HeldStep {"reading", "read", true},
                                           HeldStep {"opening_for_appending", "append", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Permissions, for real ----

// Runs the check as a user other than root, where chmod denies: as "nobody" in a child process
// when this runs as root, else as this user. The check returns its problems, empty for none.
std::string AsAnOrdinaryUser(const std::function<std::string()> &check)
{
    if (::geteuid() != 0)
        return check();
    int ends[2];
    if (::pipe(ends) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        std::string problems;
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            problems = "cannot become nobody: "s + std::strerror(errno);
        else
            problems = check();
        const ssize_t n = ::write(ends[1], problems.data(), problems.size());
        (void)n;
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string problems;
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        problems.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        problems += "the check ended abnormally (status " + std::to_string(status) + ")";
    return problems;
}

// A folder for the ordinary user: its lists readable, its own mode as given.
void PrepareFolder(const std::string &folder, mode_t mode)
{
    WriteWholeFile(folder + "/testitems.txt", "toip\ttoing\tlvog\t2.5\r\nplin\tpnin\tonset\t1\r\n");
    WriteWholeFile(folder + "/fillers.txt", "vegr\tlem\t4\r\n");
    ::chmod(folder.c_str(), mode);
}

TEST(BadInput, AResultsFileThisUserMayNotWriteIsAskedForUntilItMayThenTheRunGoesOn)
{
    TempFolder folder;
    PrepareFolder(folder.folder, 0777);
    const std::string results = folder.path("Results.txt");
    WriteWholeFile(results, " 12\tError\t2:05:07 PM\t12/20/2004\t 1 \tblank\r\n");
    ::chmod(results.c_str(), 0444);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(results.c_str(), 65534, 65534), 0);
    }

    const auto check = [&]() -> std::string {
        FakeStation station;
        PosixFiles real;
        WatchedFiles files(real);
        UseFolder(station, files, folder.folder);
        // After the second message the experimenter gives the user leave to write; then
        // OK.
        station.messageBox.onShow = [&](const std::string &) {
            if (station.messageBox.shown.size() == 2)
                ::chmod(results.c_str(), 0644);
        };
        station.form->OnLoad();
        if (station.form->HasEnded())
            return "start-up ended: " + station.messageBox.shown.back();
        std::string found;
        if (station.messageBox.shown != std::vector<std::string>(2, HeldOpen))
            found += std::to_string(station.messageBox.shown.size())
                + " messages, not the two about the file; ";
        if (station.form->SubjectNumber != 13)
            found += "subject " + std::to_string(station.form->SubjectNumber) + "; ";
        ScriptedSubject subject(station, 4);
        if (!subject.runToTheEnd() || station.window.exitStatus != 0)
            found += "the run did not go through; ";
        return found;
    };
    EXPECT_EQ(AsAnOrdinaryUser(check), "");
    std::vector<std::string> problems;
    EXPECT_GT(WholeRecords(ReadWholeFile(results), problems).size(), 30u);
    EXPECT_TRUE(problems.empty());
}

TEST(BadInput, AProgramFolderThatTakesNoNewFileAndHasNoResultsFileEndsSayingSo)
{
    TempFolder folder;
    PrepareFolder(folder.folder, 0555);
    const auto check = [&]() -> std::string {
        Start start(folder.folder);
        return EndedSaying(start, {"Results.txt", "could not be created", folder.folder});
    };
    EXPECT_EQ(AsAnOrdinaryUser(check), "");
    ::chmod(folder.folder.c_str(), 0755);
    EXPECT_FALSE(std::filesystem::exists(folder.path("Results.txt")));
}

TEST(BadInput, AProgramFolderThatTakesNoNewFileStillTakesTheRecordsOfItsResultsFile)
{
    // No backup can be made beside it, which start-up passes over in silence.
    TempFolder folder;
    const std::string results = folder.path("Results.txt");
    WriteWholeFile(results, " 5\tError\t2:05:07 PM\t12/20/2004\t 1 \tblank\r\n");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(results.c_str(), 65534, 65534), 0);
    }
    PrepareFolder(folder.folder, 0555);
    const auto check = [&]() -> std::string {
        Start start(folder.folder);
        if (start.ended())
            return "start-up ended: " + start.lastMessage();
        std::string found;
        if (!start.station.messageBox.shown.empty())
            found += "a message: " + start.lastMessage() + "; ";
        if (start.station.form->SubjectNumber != 6)
            found += "subject " + std::to_string(start.station.form->SubjectNumber) + "; ";
        ScriptedSubject subject(start.station, 8);
        if (!subject.runToTheEnd() || start.station.window.exitStatus != 0)
            found += "the run did not go through: " + start.lastMessage() + "; ";
        return found;
    };
    EXPECT_EQ(AsAnOrdinaryUser(check), "");
    ::chmod(folder.folder.c_str(), 0755);
    std::vector<std::string> problems;
    EXPECT_GT(WholeRecords(ReadWholeFile(results), problems).size(), 30u);
    EXPECT_TRUE(problems.empty());
}

// A program folder on a disk mounted read-only (a locked USB stick, a share without write
// access), with and without a Results.txt on it.
TEST(BadInput, AProgramFolderOnAReadOnlyDiskEndsTheProgramWithItsErrorNumber)
{
    TempFolder base;
    for (const bool withResults : {true, false}) {
        SCOPED_TRACE(withResults ? "with Results.txt" : "without Results.txt");
        Tmpfs disk(base.path(withResults ? "with" : "without"), 1 << 20);
        if (!disk.mounted)
            GTEST_SKIP() << "no tmpfs can be mounted here (" << disk.why << ")";
        PrepareFolder(disk.path, 0755);
        if (withResults)
            WriteWholeFile(disk.path + "/Results.txt",
                           " 5\tError\t2:05:07 PM\t12/20/2004\t 1 \tblank\r\n");
        ASSERT_TRUE(disk.remountReadOnly()) << disk.why;
        Start start(disk.path);
        if (withResults)
            EXPECT_EQ(start.lastMessage(),
                      "Program failed.  Location is 86502, error number is  75.");
        else
            EXPECT_EQ(EndedSaying(start, {"could not be created", disk.path, "75"}), "");
        EXPECT_TRUE(start.ended());
    }
}
} // namespace
