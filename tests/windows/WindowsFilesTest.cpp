/*
 * Drives the file layer through appending under file numbers, reading whole files, copying, and
 * taking back a record that was cut off. The fixture prepares files with its own Win32 calls and
 * reads results through a separate reader, so the object under test keeps its own open files.
 * Where another program is played, the test opens the file with a chosen share mode and must close
 * that handle before it expects access again. The last test touches no files and checks how a path
 * of mixed encodings becomes a wide one.
 */
#include "platform/windows/WindowsFiles.h"

#include "WindowsTempFolder.h"

#include "control/Files.h"
#include "platform/RecordNote.h"
#include "platform/windows/WideText.h"
#include "platform/windows/Win32.h"

#include <gtest/gtest.h>
#include <string>

// The program folder's files on a Windows PC, on real files under Wine, in a folder whose path
// holds letters beyond ASCII.

namespace {
struct WindowsFilesTest : ::testing::Test
{
    WindowsTempFolder folder;
    WindowsFiles files;

    // Runs before the members are destroyed, so a file left open by a failed assertion is closed
    // before the folder's destructor starts.
    void TearDown() override { files.CloseAll(); }

    // CREATE_ALWAYS empties a file that exists, so a test can put the same name again for its next
    // case. A failed ASSERT here leaves only this helper, and the calling test goes on.
    void put(const std::string &name, const std::string &contents) const
    {
        const HANDLE file = CreateFileW(WidePath(folder / name).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD wrote = 0;
        WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &wrote, nullptr);
        CloseHandle(file);
    }
    // This is no raw look at the bytes: ReadAll takes back a cut-off record when its note lies
    // beside the file.
    std::string contentsOf(const std::string &name) const
    {
        std::string contents;
        WindowsFiles reader;
        reader.ReadAll(folder / name, contents);
        return contents;
    }
    bool exists(const std::string &name) const
    {
        return GetFileAttributesW(WidePath(folder / name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    // Holds the file open as another program would, with this share mode.
    HANDLE hold(const std::string &name, DWORD sharing) const
    {
        // A sharing conflict gives INVALID_HANDLE_VALUE, which one test expects; any other handle
        // is the caller's to close.
        return CreateFileW(WidePath(folder / name).c_str(), GENERIC_READ | GENERIC_WRITE, sharing,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
};

// First is 46 bytes long and Second 100, line ends included. The first 20 bytes of Second, used
// below as a record cut short, end with the tab after "testing phase 1".
const std::string First = " 12\tError\t2:05:07 PM\t12/20/2004\t 1.25 \tblank\r\n";
const std::string Second = " 12\ttesting phase 1\t2:05:09 PM\t12/20/2004\t 3.25 \t 7\ttoing\t"
                           "violating stimulus\tlvog\t2.5\tnumber\t 150 \r\n";
} // namespace

TEST_F(WindowsFilesTest, RecordsGoToTheEndOfAFileUnderAPathBeyondAscii)
{
    const std::string results = folder / "Results.txt";
    std::string read;
    EXPECT_EQ(files.ReadAll(results, read), FileError::FileNotFound);
    const int number = files.FreeFileNumber();
    ASSERT_EQ(files.OpenForAppend(number, results, true), 0);
    // A number counts as taken once a file is open under it; after Close the same number can be
    // opened again, as below.
    EXPECT_NE(files.FreeFileNumber(), number);
    EXPECT_EQ(files.Write(number, First), 0);
    // The note beside the file is there while it is open, and says no record is on its way.
    EXPECT_TRUE(exists(".Results.txt.writing"));
    files.Close(number);
    EXPECT_FALSE(exists(".Results.txt.writing"));

    ASSERT_EQ(files.OpenForAppend(number, results, false), 0);
    EXPECT_EQ(files.Write(number, Second), 0);
    files.CloseAll();
    EXPECT_EQ(contentsOf("Results.txt"), First + Second);
    // The last argument decides about a missing file: true made Results.txt above, false gives
    // FileNotFound here.
    EXPECT_EQ(files.OpenForAppend(number, folder / "missing.txt", false), FileError::FileNotFound);
    EXPECT_EQ(files.Write(number + 5, First), FileError::PathFileAccess);
}

TEST_F(WindowsFilesTest, ASoundNamedInTheListsCodePageIsFoundUnderItsOwnName)
{
    // The word "café" as the list holds it (Windows-1252), joined to the UTF-8 folder.
    put("caf\xc3\xa9.wav", "RIFF");
    std::string read;
    // The byte E9 before a dot is not valid UTF-8, so it is read as Windows-1252, while put named
    // the file in UTF-8. Both spellings must reach the same wide name.
    EXPECT_EQ(files.ReadAll(folder.path + "\\caf\xe9.wav", read), 0);
    EXPECT_EQ(read, "RIFF");
}

TEST_F(WindowsFilesTest, ABackupReplacesAFileOfItsNameAndLeavesNothingAside)
{
    put("Results.txt", First + Second);
    put("BackupOfResults_12-20-2004_2-05-07 PM.txt", "older");
    EXPECT_EQ(files.Copy(folder / "Results.txt",
                         folder.path + "\\BackupOfResults_12-20-2004_2-05-07 PM.txt"),
              0);
    EXPECT_EQ(contentsOf("BackupOfResults_12-20-2004_2-05-07 PM.txt"), First + Second);
    EXPECT_FALSE(exists(".BackupOfResults_12-20-2004_2-05-07 PM.txt.copying"));
    // A copy without a source fails and must not leave an empty target behind.
    EXPECT_EQ(files.Copy(folder / "none.txt", folder / "copy.txt"), FileError::FileNotFound);
    EXPECT_FALSE(exists("copy.txt"));
}

TEST_F(WindowsFilesTest, AFileHeldByAnotherProgramGivesErrorSeventyUntilItIsReleased)
{
    put("Results.txt", First);
    struct Case
    {
        const char *name;
        DWORD sharing;
        bool readable;
    };
    // A spreadsheet holds the file sharing nothing, or reading only; an editor shares both.
    const Case cases[] = {
        {"sharing nothing", 0, false},
        {"sharing reading only", FILE_SHARE_READ, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const HANDLE held = hold("Results.txt", c.sharing);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::string read;
        // The holder has write access too, so even under FILE_SHARE_READ this succeeds only
        // because ReadAll's own open shares writing. Appending is refused in both cases, as
        // neither shares writing.
        EXPECT_EQ(files.ReadAll(folder / "Results.txt", read),
                  c.readable ? FileError::None : FileError::PermissionDenied);
        EXPECT_EQ(files.OpenForAppend(1, folder / "Results.txt", false),
                  FileError::PermissionDenied);
        CloseHandle(held);
        EXPECT_EQ(files.ReadAll(folder / "Results.txt", read), 0);
        ASSERT_EQ(files.OpenForAppend(1, folder / "Results.txt", false), 0);
        // While the run holds it, another program may read it but not write it.
        const HANDLE writer = hold("Results.txt", FILE_SHARE_READ | FILE_SHARE_WRITE);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
        // The reader has to share writing, because the run's own handle can write; without that
        // flag Windows would refuse it.
        const HANDLE reader = CreateFileW(WidePath(folder / "Results.txt").c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(reader, INVALID_HANDLE_VALUE);
        CloseHandle(reader);
        files.Close(1);
    }
    // A folder under the file's name is no file held open: it is not waited for.
    CreateDirectoryW(WidePath(folder / "Folder.txt").c_str(), nullptr);
    std::string read;
    EXPECT_EQ(files.ReadAll(folder / "Folder.txt", read), FileError::PathFileAccess);
    EXPECT_EQ(files.OpenForAppend(1, folder / "Folder.txt", true), FileError::PathFileAccess);
}

TEST_F(WindowsFilesTest, ARecordCutOffByAKillIsTakenBackAtTheNextStart)
{
    struct Case
    {
        const char *name;
        std::string note;
        std::string file;
        std::string after;
    };
    // The noted record was to begin where First ends, at byte 46.
    const auto start = static_cast<long long>(First.size());
    // Each row gives the note, the file as it was left and what ReadAll must return. A file of 66
    // bytes whose last 20 match the start of the noted record is cut back to 46; one of 146 holds
    // the record whole and stays. The tail also stays when the note is idle, is itself cut to 30
    // characters, or names other bytes than those found.
    const Case cases[] = {
        {"a first part of the record", RecordNote::Text(start, Second),
         First + Second.substr(0, 20), First},
        {"the whole record", RecordNote::Text(start, Second), First + Second, First + Second},
        {"nothing of the record", RecordNote::Text(start, Second), First, First},
        {"an idle note", RecordNote::IdleRoom(), First + Second.substr(0, 20),
         First + Second.substr(0, 20)},
        {"a note cut short itself", RecordNote::Text(start, Second).substr(0, 30),
         First + Second.substr(0, 20), First + Second.substr(0, 20)},
        {"bytes that are not the record's", RecordNote::Text(start, Second),
         First + std::string(20, 'x'), First + std::string(20, 'x')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        put("Results.txt", c.file);
        put(".Results.txt.writing", c.note);
        std::string read;
        EXPECT_EQ(files.ReadAll(folder / "Results.txt", read), 0);
        EXPECT_EQ(read, c.after);
        // The note goes in every row, even where the file was left as it was.
        EXPECT_FALSE(exists(".Results.txt.writing"));
    }

    // A note that a running program holds is that program's: its file is left alone.
    put("Results.txt", First + Second.substr(0, 20));
    put(".Results.txt.writing", RecordNote::Text(start, Second));
    // Share mode 0 keeps the note from being opened by anyone else, which is how a running
    // program's note is told from one left behind.
    const HANDLE running = hold(".Results.txt.writing", 0);
    ASSERT_NE(running, INVALID_HANDLE_VALUE);
    std::string read;
    EXPECT_EQ(files.ReadAll(folder / "Results.txt", read), 0);
    EXPECT_EQ(read, First + Second.substr(0, 20));
    CloseHandle(running);
    EXPECT_TRUE(exists(".Results.txt.writing"));
    // Opening for the records of a run takes it back as well, and the run's records follow.
    ASSERT_EQ(files.OpenForAppend(1, folder / "Results.txt", false), 0);
    EXPECT_EQ(files.Write(1, Second), 0);
    files.Close(1);
    // The 20 leftover bytes were cut off before the write; had they stayed, they would stand
    // between First and Second.
    EXPECT_EQ(contentsOf("Results.txt"), First + Second);
}

TEST(WidePath, ReadsTheFolderInUtf8AndTheWordInTheListsCodePage)
{
    struct Case
    {
        const char *name;
        std::string path;
        std::wstring wide;
    };
    // Slashes become backslashes, and bytes that form a UTF-8 sequence are read as one letter, so
    // C3 B6 gives U+00F6. A byte that forms none is read as Windows-1252: EF before "v" gives
    // U+00EF, and 80 gives the euro sign U+20AC.
    const Case cases[] = {
        {"plain", "C:/study/poik.wav", L"C:\\study\\poik.wav"},
        {"a folder beyond ASCII", "C:\\Users\\J\xc3\xb6rg/Results.txt",
         L"C:\\Users\\J\u00f6rg\\Results.txt"},
        {"a word in Windows-1252", "C:\\study\\caf\xe9.wav", L"C:\\study\\caf\u00e9.wav"},
        {"both", "C:\\\xd0\x9e\xd0\xbf\\na\xefve \x80.wav",
         L"C:\\\u041e\u043f\\na\u00efve \u20ac.wav"},
        {"a lead byte without its follower", "C:\\\xc3.wav", L"C:\\\u00c3.wav"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WidePath(c.path), c.wide);
    }
    // Program text keeps its slash; turned into a backslash as in a path, the switch would be
    // lost.
    EXPECT_EQ(WideProgramText("/play"), L"/play");
}
