#include "platform/windows/WindowsFiles.h"

#include "platform/RecordNote.h"
#include "platform/windows/WideText.h"
#include "platform/windows/Win32.h"

#include <algorithm>
#include <optional>

namespace {
// Reads from the handle's position to the end, or returns the system's error.
DWORD ReadHandle(HANDLE file, std::string &contents)
{
    contents.clear();
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr))
            return GetLastError();
        if (got == 0)
            return 0;
        contents.append(buffer, got);
    }
}

DWORD WriteWhole(HANDLE file, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        DWORD wrote = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr))
            return GetLastError();
        if (wrote == 0)
            return ERROR_DISK_FULL;
        done += wrote;
    }
    return 0;
}

bool MoveTo(HANDLE file, long long offset, DWORD from = FILE_BEGIN)
{
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    return SetFilePointerEx(file, distance, nullptr, from) != 0;
}

long long SizeOf(HANDLE file)
{
    LARGE_INTEGER size;
    return GetFileSizeEx(file, &size) ? size.QuadPart : -1;
}

bool IsFolder(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string NoteOf(const std::string &path)
{
    return RecordNote::PathOf(path, "/\\");
}

// A hidden name beside the file: a dot before its name, the suffix after it.
std::wstring HiddenBeside(const std::string &path, const char *suffix)
{
    const auto slash = path.find_last_of("/\\");
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    return WidePath(path.substr(0, name) + "." + path.substr(name) + suffix);
}

// Makes the note of a file for the records to come and holds it without sharing while the file is
// open. Returns null when the folder does not take it or a note is there already (another
// program's, or one that could not be acted on yet and must stay).
HANDLE OpenNote(const std::string &note)
{
    const HANDLE file = CreateFileW(WidePath(note).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    if (WriteWhole(file, RecordNote::IdleRoom()) != 0 || !FlushFileBuffers(file)) {
        CloseHandle(file);
        DeleteFileW(WidePath(note).c_str());
        return nullptr;
    }
    return file;
}

// Says in the note where the record is about to go, and flushes it, before the record is written.
// A note that cannot be written leaves the record to be written all the same.
void WriteNote(HANDLE note, long long start, const std::string &bytes)
{
    if (MoveTo(note, 0) && WriteWhole(note, RecordNote::Text(start, bytes)) == 0)
        FlushFileBuffers(note);
}

void SetNoteIdle(HANDLE note)
{
    if (MoveTo(note, 0))
        WriteWhole(note, RecordNote::Idle);
}

void CloseNote(HANDLE note, const std::string &path)
{
    if (note == nullptr)
        return;
    CloseHandle(note);
    DeleteFileW(WidePath(NoteOf(path)).c_str());
}

// Takes back a record that was cut off while being written: when the note says a record was on
// its way and the file ends in a first part of it, the file is cut back to where it began.
void FinishInterruptedWrite(const std::string &path)
{
    const std::wstring note = WidePath(NoteOf(path));
    // A note held by a running program belongs to the records it is writing right now.
    const HANDLE noteFile = CreateFileW(note.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (noteFile == INVALID_HANDLE_VALUE)
        return;
    std::string text;
    const DWORD readError = ReadHandle(noteFile, text);
    if (readError != 0) {
        CloseHandle(noteFile);
        return;
    }
    const std::optional<RecordNote::OnItsWay> onItsWay = RecordNote::Read(text);
    // A note of no use is done with; one whose file cannot be opened now waits for the next try.
    bool settled = true;
    if (onItsWay) {
        const HANDLE file
            = CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            settled = GetLastError() == ERROR_FILE_NOT_FOUND;
        } else {
            const long long size = SizeOf(file);
            if (size > onItsWay->start && MoveTo(file, onItsWay->start)) {
                const auto tailLength = static_cast<std::size_t>(std::min<long long>(
                    size - onItsWay->start, static_cast<long long>(onItsWay->record.size())));
                std::string tail(tailLength, '\0');
                DWORD got = 0;
                if (ReadFile(file, tail.data(), static_cast<DWORD>(tailLength), &got, nullptr)
                    && got == tailLength && RecordNote::EndsInAPartOf(*onItsWay, size, tail))
                    settled = MoveTo(file, onItsWay->start) && SetEndOfFile(file)
                        && FlushFileBuffers(file);
            }
            CloseHandle(file);
        }
    }
    CloseHandle(noteFile);
    // A note that could not be acted on yet stays for the next try.
    if (settled)
        DeleteFileW(note.c_str());
}

// The file's bytes as they stand, a record cut off by a kill included. Another program may hold
// the file open for reading and writing (an editor); one that shares neither makes this fail
// with error 70.
int ReadAsItStands(const std::string &path, std::string &contents)
{
    const std::wstring wide = WidePath(path);
    if (IsFolder(wide))
        return FileError::PathFileAccess;
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return WindowsFiles::ErrorNumber(GetLastError());
    const DWORD error = ReadHandle(file, contents);
    CloseHandle(file);
    return WindowsFiles::ErrorNumber(error);
}
} // namespace

int WindowsFiles::ErrorNumber(unsigned long error)
{
    switch (error) {
    case 0:
        return FileError::None;
    case ERROR_FILE_NOT_FOUND:
        return FileError::FileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
        return FileError::PathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return FileError::PermissionDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return FileError::DiskFull;
    case ERROR_WRITE_PROTECT:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
        return FileError::PathFileAccess;
    default:
        return FileError::DeviceIO;
    }
}

WindowsFiles::~WindowsFiles()
{
    CloseAll();
}

int WindowsFiles::ReadAll(const std::string &path, std::string &contents)
{
    FinishInterruptedWrite(path);
    return ReadAsItStands(path, contents);
}

int WindowsFiles::Copy(const std::string &from, const std::string &to)
{
    // A copy is of the file as it stands: the backup made at start-up keeps a record cut off by a
    // kill, which the opening then takes back.
    std::string contents;
    if (const int error = ReadAsItStands(from, contents))
        return error;
    // Made under a hidden name beside the target, it takes the target's name only once it is
    // whole and on the disk.
    const std::wstring part = HiddenBeside(to, ".copying");
    const HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ErrorNumber(GetLastError());
    DWORD error = WriteWhole(file, contents);
    if (error == 0 && !FlushFileBuffers(file))
        error = GetLastError();
    CloseHandle(file);
    if (error == 0) {
        // The copy keeps none of the hidden name's attributes.
        SetFileAttributesW(part.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!MoveFileExW(part.c_str(), WidePath(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            error = GetLastError();
    }
    if (error != 0)
        DeleteFileW(part.c_str());
    return ErrorNumber(error);
}

int WindowsFiles::FreeFileNumber()
{
    int n = 1;
    while (handles.count(n))
        ++n;
    return n;
}

int WindowsFiles::OpenForAppend(int fileNumber, const std::string &path, bool create)
{
    Close(fileNumber);
    FinishInterruptedWrite(path);
    const std::wstring wide = WidePath(path);
    if (IsFolder(wide))
        return FileError::PathFileAccess;
    const HANDLE file
        = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                      create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ErrorNumber(GetLastError());
    // The new file reaches the disk before any record is written.
    if (create && !FlushFileBuffers(file)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        return ErrorNumber(error);
    }
    handles[fileNumber] = {file, path, OpenNote(NoteOf(path))};
    return FileError::None;
}

int WindowsFiles::Write(int fileNumber, const std::string &bytes)
{
    const auto it = handles.find(fileNumber);
    if (it == handles.end())
        return FileError::PathFileAccess;
    const HANDLE file = it->second.handle;
    const long long before = SizeOf(file);
    if (before < 0 || !MoveTo(file, 0, FILE_END))
        return ErrorNumber(GetLastError());
    const HANDLE note = it->second.note;
    if (note != nullptr)
        WriteNote(note, before, bytes);
    DWORD error = WriteWhole(file, bytes);
    if (error == 0 && !FlushFileBuffers(file))
        error = GetLastError();
    if (error != 0) {
        // Take back whatever part of the record reached the file.
        if (MoveTo(file, before) && SetEndOfFile(file))
            FlushFileBuffers(file);
    }
    if (note != nullptr)
        SetNoteIdle(note);
    return ErrorNumber(error);
}

void WindowsFiles::Close(int fileNumber)
{
    const auto it = handles.find(fileNumber);
    if (it == handles.end())
        return;
    CloseHandle(it->second.handle);
    CloseNote(it->second.note, it->second.path);
    handles.erase(it);
}

void WindowsFiles::CloseAll()
{
    for (const auto &[number, file] : handles) {
        CloseHandle(file.handle);
        CloseNote(file.note, file.path);
    }
    handles.clear();
}
