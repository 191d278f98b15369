// mplay32.exe for Windows: plays sound files through the default audio device.
//
//   mplay32.exe /play /close PATH   plays PATH at once, then ends when it has been heard
//   mplay32.exe                     opens and readies the default audio device, then ends
//   mplay32.exe /stay               opens the default audio device, keeps it open and plays, one
//                                   after the other, the files named on its standard input
//
// The options "/play" and "/close" may come in any order, either side of the path, in any case;
// every other argument is the path. The file is read with the system's own RIFF reader (mmio) and
// played through waveOut in small blocks, a few of them queued at once, so that neither a long
// sound nor a slow disk delays the first samples. It opens no window.
//
// A missing or unplayable file, or an audio device that cannot be opened, ends the player with a
// non-zero status (1; 2 for a wrong command line), told on standard error where there is one.
//
// The staying player is the one the experiment starts once, at start-up, so that a word costs
// neither the start of a process nor the audio system's set-up in it. It opens the device with an
// ordinary format (16-bit mono at 22050 Hz, espeak-ng's) and keeps it open and silent between
// words; a sound of another format opens it anew in that format. When the device is open it
// writes "ready" on standard output; when none opens it says why and ends with 1. Then every line
// on its standard input (UTF-8, ended by LF or CR LF) is the path of a sound, played at once: a
// word that is still sounding is stopped for it. Every line is answered, once its word has been
// heard, stopped or found unplayable, by the line of the timing report below (written to the
// report file too, when one is named), after a line for each thing that went wrong, beginning
// with "mplay32.exe: "; all in UTF-8. The player ends when its standard input ends.
//
// Timing report, off unless asked for: when MPLAY32_REPORT_FILE names a file, a player given a
// file appends one line to it for the file, whether it played or not:
//   first-samples-ns=N peak-rss-kb=K frames=F status=S
// N is the performance counter's time, in nanoseconds, at which the audio device first accepted
// samples (-1 when none were taken), K the player's peak working set, F the frames played and S
// the status (the exit status of a player of one file).

#include "platform/windows/WideText.h"
#include "platform/windows/Win32.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <memory>
#include <mmreg.h>
#include <mmsystem.h>
#include <mutex>
#include <psapi.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Blocks of about 20 ms, four queued: the first block starts sounding as soon as it is queued, and
// the device never runs dry while the next one is read.
constexpr DWORD BlockMilliseconds = 20;
constexpr std::size_t QueuedBlocks = 4;

enum class Mode {
    Ready,
    OneFile,
    Stay,
};

struct Command
{
    bool valid = true;
    Mode mode = Mode::Ready;
    const wchar_t *path = nullptr;
};

Command ReadCommand(int argc, wchar_t **argv)
{
    Command command;
    bool stay = false;
    for (int i = 1; i < argc; ++i) {
        if (_wcsicmp(argv[i], L"/play") == 0 || _wcsicmp(argv[i], L"/close") == 0)
            continue;
        if (_wcsicmp(argv[i], L"/stay") == 0) {
            stay = true;
            continue;
        }
        if (command.path) {
            std::fwprintf(stderr, L"mplay32.exe: one sound file at a time\n");
            command.valid = false;
        }
        command.path = argv[i];
    }
    if (stay && command.path) {
        std::fwprintf(stderr, L"mplay32.exe: /stay takes its sound files on standard input\n");
        command.valid = false;
    }
    command.mode = stay ? Mode::Stay : command.path ? Mode::OneFile : Mode::Ready;
    return command;
}

void WriteAll(HANDLE to, const std::string &text)
{
    if (!to || to == INVALID_HANDLE_VALUE)
        return;
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD wrote = 0;
        if (!WriteFile(to, text.data() + done, static_cast<DWORD>(text.size() - done), &wrote,
                       nullptr)
            || wrote == 0)
            return;
        done += wrote;
    }
}

// Where the player says what went wrong: the staying player on standard output in UTF-8, among its
// answers; a player of one file on standard error in Windows-1252, the program's code page.
bool Staying = false;

void Say(const std::wstring &text)
{
    if (Staying)
        WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), Utf8FromWide(L"mplay32.exe: " + text + L"\n"));
    else
        WriteAll(GetStdHandle(STD_ERROR_HANDLE),
                 Windows1252FromWide(L"mplay32.exe: " + text + L"\n"));
}

std::int64_t NowNanoseconds()
{
    static const double nanosecondsPerTick = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return 1e9 / static_cast<double>(frequency.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<std::int64_t>(static_cast<double>(now.QuadPart) * nanosecondsPerTick);
}

struct Report
{
    std::int64_t firstSamples = -1;
    long long frames = 0;
};

std::string ReportLine(const Report &report, int status)
{
    PROCESS_MEMORY_COUNTERS memory {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    char line[160];
    const int length = std::snprintf(
        line, sizeof line, "first-samples-ns=%lld peak-rss-kb=%llu frames=%lld status=%d\n",
        static_cast<long long>(report.firstSamples),
        static_cast<unsigned long long>(memory.PeakWorkingSetSize / 1024), report.frames, status);
    return std::string(line, static_cast<std::size_t>(std::max(length, 0)));
}

void WriteReport(const std::string &line)
{
    const wchar_t *path = _wgetenv(L"MPLAY32_REPORT_FILE");
    if (!path || !*path)
        return;
    // One append, so that players ending together never mix their lines.
    const HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD wrote = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
    CloseHandle(file);
}

// A RIFF WAVE file opened with the system's reader, positioned at the start of its samples.
class WaveFile
{
public:
    explicit WaveFile(const wchar_t *path)
    {
        // The file is opened by its wide name and handed to the reader as a handle: mmio opens a
        // name itself only through the ANSI code page (a folder named in Cyrillic on a Western
        // PC is not found), at most 128 characters long, and takes a "+" in it as the mark of a
        // file inside another one. No other program may change the file while it plays.
        handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return;
        MMIOINFO opened {};
        opened.fccIOProc = FOURCC_DOS;
        // A file handle fits in 32 bits on 64-bit Windows too.
        opened.adwInfo[0] = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(handle));
        file = mmioOpenW(nullptr, &opened, MMIO_READ | MMIO_ALLOCBUF);
        if (!file)
            return;
        MMCKINFO riff {};
        riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
        if (mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR)
            return;
        MMCKINFO chunk {};
        chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
        if (mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR
            || chunk.cksize < 16)
            return;
        format.resize(std::max<std::size_t>(chunk.cksize, sizeof(WAVEFORMATEX)));
        if (mmioRead(file, reinterpret_cast<HPSTR>(format.data()), static_cast<LONG>(chunk.cksize))
            != static_cast<LONG>(chunk.cksize))
            return;
        if (chunk.cksize < sizeof(WAVEFORMATEX))
            waveFormat()->cbSize = 0;
        // The format's size as waveOut reads it, whatever the chunk's own size.
        format.resize(sizeof(WAVEFORMATEX) + waveFormat()->cbSize);
        mmioAscend(file, &chunk, 0);
        chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
        if (mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
            return;
        left = chunk.cksize;
        ready = waveFormat()->nBlockAlign > 0 && waveFormat()->nAvgBytesPerSec > 0;
    }
    ~WaveFile()
    {
        if (file)
            mmioClose(file, MMIO_FHOPEN);
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    WaveFile(const WaveFile &) = delete;
    WaveFile &operator=(const WaveFile &) = delete;

    bool isReady() const { return ready; }
    WAVEFORMATEX *waveFormat() { return reinterpret_cast<WAVEFORMATEX *>(format.data()); }
    const std::vector<char> &formatBytes() const { return format; }

    // Reads up to size bytes of whole frames; 0 at the end, -1 on a failure.
    LONG read(char *into, DWORD size)
    {
        const DWORD align = waveFormat()->nBlockAlign;
        DWORD want = std::min<DWORD>(size, left);
        want -= want % align;
        if (want == 0)
            return 0;
        const LONG got = mmioRead(file, into, static_cast<LONG>(want));
        if (got > 0)
            left -= static_cast<DWORD>(got);
        return got;
    }

private:
    HANDLE handle = INVALID_HANDLE_VALUE;
    HMMIO file = nullptr;
    std::vector<char> format;
    DWORD left = 0;
    bool ready = false;
};

// The default audio device, open in one format at a time; its event is set whenever a block has
// been played.
class Device
{
public:
    Device()
        : played(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
    }
    ~Device()
    {
        close();
        CloseHandle(played);
    }
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    // Opens the device in this format, unless it is open in it already.
    MMRESULT openFor(const std::vector<char> &format)
    {
        if (device && format == openFormat)
            return MMSYSERR_NOERROR;
        close();
        std::vector<char> asked = format;
        const MMRESULT opened
            = waveOutOpen(&device, WAVE_MAPPER, reinterpret_cast<WAVEFORMATEX *>(asked.data()),
                          reinterpret_cast<DWORD_PTR>(played), 0, CALLBACK_EVENT);
        if (opened != MMSYSERR_NOERROR) {
            device = nullptr;
            return opened;
        }
        openFormat = format;
        return opened;
    }
    void close()
    {
        if (device)
            waveOutClose(device);
        device = nullptr;
        openFormat.clear();
    }
    HWAVEOUT handle() const { return device; }
    HANDLE event() const { return played; }

private:
    HANDLE played;
    HWAVEOUT device = nullptr;
    std::vector<char> openFormat;
};

// The ordinary format the device is readied in.
std::vector<char> OrdinaryFormat()
{
    WAVEFORMATEX format {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = 22050;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = 44100;
    const auto *bytes = reinterpret_cast<const char *>(&format);
    return std::vector<char>(bytes, bytes + sizeof format);
}

void SayNoDevice(MMRESULT opened)
{
    Say(L"no audio device can be opened (waveOut error " + std::to_wstring(opened) + L", "
        + std::to_wstring(waveOutGetNumDevs()) + L" devices)");
}

struct Block
{
    WAVEHDR header {};
    std::vector<char> samples;
};

// One sound played through the device: started, kept fed as its blocks are played, and finished
// or stopped.
class Playing
{
public:
    Playing(Device &device, std::wstring path)
        : device(device)
        , path(std::move(path))
        , wave(this->path.c_str())
    {
    }
    ~Playing() { stop(); }
    Playing(const Playing &) = delete;
    Playing &operator=(const Playing &) = delete;

    // Queues the first blocks; false when the sound cannot be played at all (status is then 1).
    bool start()
    {
        if (!wave.isReady()) {
            Say(path + L" is missing or not a sound it can play");
            status = 1;
            return false;
        }
        const MMRESULT opened = device.openFor(wave.formatBytes());
        if (opened != MMSYSERR_NOERROR) {
            Say(L"the audio device cannot play " + path + L" (waveOut error "
                + std::to_wstring(opened) + L")");
            status = 1;
            return false;
        }
        const WAVEFORMATEX &format = *wave.waveFormat();
        blockBytes = std::max<DWORD>(format.nBlockAlign,
                                     format.nAvgBytesPerSec * BlockMilliseconds / 1000
                                         / format.nBlockAlign * format.nBlockAlign);
        for (Block &block : blocks)
            if (!queue(block))
                break;
        return status == 0 || queued > 0;
    }
    // After the device's event: takes back the blocks played and queues the next ones.
    void progress()
    {
        for (Block &block : blocks) {
            if (!(block.header.dwFlags & WHDR_DONE))
                continue;
            takeBack(block);
            queue(block);
        }
    }
    // Every block has been played (or none could be queued).
    bool finished() const { return queued == 0; }
    // Stops the sound at once, every block taken back.
    void stop()
    {
        if (queued == 0)
            return;
        waveOutReset(device.handle());
        for (Block &block : blocks)
            if (block.header.dwFlags & WHDR_PREPARED)
                takeBack(block);
        ended = true;
    }
    const Report &report() const { return reported; }
    int exitStatus() const { return status; }
    // The device stopped taking samples: it is to be opened anew for the next sound.
    bool deviceFailed() const { return failedDevice; }

private:
    void takeBack(Block &block)
    {
        waveOutUnprepareHeader(device.handle(), &block.header, sizeof block.header);
        block.header.dwFlags = 0;
        --queued;
    }
    // Fills and queues a free block; false at the end of the samples.
    bool queue(Block &block)
    {
        if (ended)
            return false;
        block.samples.resize(blockBytes);
        const LONG got = wave.read(block.samples.data(), blockBytes);
        if (got <= 0) {
            if (got < 0) {
                Say(L"cannot read all of " + path);
                status = 1;
            }
            ended = true;
            return false;
        }
        block.header = {};
        block.header.lpData = block.samples.data();
        block.header.dwBufferLength = static_cast<DWORD>(got);
        MMRESULT result = waveOutPrepareHeader(device.handle(), &block.header, sizeof block.header);
        if (result == MMSYSERR_NOERROR) {
            result = waveOutWrite(device.handle(), &block.header, sizeof block.header);
            if (result != MMSYSERR_NOERROR)
                waveOutUnprepareHeader(device.handle(), &block.header, sizeof block.header);
        }
        if (result != MMSYSERR_NOERROR) {
            block.header.dwFlags = 0;
            Say(L"the audio device stopped taking the samples of " + path + L" (waveOut error "
                + std::to_wstring(result) + L")");
            status = 1;
            ended = true;
            failedDevice = true;
            return false;
        }
        if (reported.firstSamples < 0)
            reported.firstSamples = NowNanoseconds();
        reported.frames += got / wave.waveFormat()->nBlockAlign;
        ++queued;
        return true;
    }

    Device &device;
    std::wstring path;
    WaveFile wave;
    std::array<Block, QueuedBlocks> blocks;
    DWORD blockBytes = 0;
    std::size_t queued = 0;
    bool ended = false;
    bool failedDevice = false;
    int status = 0;
    Report reported;
};

int PlayOneFile(const wchar_t *path)
{
    Device device;
    int status = 0;
    Report report;
    {
        Playing playing(device, path);
        playing.start();
        // Ends only once the last block has been heard.
        while (!playing.finished()) {
            WaitForSingleObject(device.event(), 100);
            playing.progress();
        }
        status = playing.exitStatus();
        report = playing.report();
    }
    device.close();
    WriteReport(ReportLine(report, status));
    return status;
}

// Opens the default device with an ordinary format and closes it, so that the first sound of a run
// finds the audio system loaded; tells on standard output which device it opened, or on standard
// error why none opened.
int ReadyTheDevice()
{
    Device device;
    const MMRESULT opened = device.openFor(OrdinaryFormat());
    if (opened != MMSYSERR_NOERROR) {
        SayNoDevice(opened);
        return 1;
    }
    device.close();
    WAVEOUTCAPSW device0 {};
    waveOutGetDevCapsW(0, &device0, sizeof device0);
    std::printf("mplay32.exe: the words will play through the default audio device \"%ls\" "
                "(waveOut)\n",
                device0.szPname);
    return 0;
}

// The lines that come in on standard input, read by a thread of their own; the event is set when
// a line (or the end) has come.
class Requests
{
public:
    Requests()
        : arrived(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
        std::thread([this] { read(); }).detach();
    }
    HANDLE event() const { return arrived; }
    // The lines that came since the last call; over once standard input has ended.
    std::deque<std::string> take(bool &over)
    {
        std::lock_guard<std::mutex> hold(lock);
        std::deque<std::string> taken;
        taken.swap(lines);
        over = ended;
        return taken;
    }

private:
    void read()
    {
        const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        std::string partial;
        char buffer[4096];
        DWORD got = 0;
        while (in && in != INVALID_HANDLE_VALUE
               && ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            partial.append(buffer, got);
            std::size_t end;
            bool came = false;
            while ((end = partial.find('\n')) != std::string::npos) {
                std::string line = partial.substr(0, end);
                partial.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                std::lock_guard<std::mutex> hold(lock);
                lines.push_back(std::move(line));
                came = true;
            }
            if (came)
                SetEvent(arrived);
        }
        std::lock_guard<std::mutex> hold(lock);
        ended = true;
        SetEvent(arrived);
    }

    HANDLE arrived;
    std::mutex lock;
    std::deque<std::string> lines;
    bool ended = false;
};

// Answers for a sound that has been heard, stopped or found unplayable.
void Answer(const Playing &playing)
{
    const std::string line = ReportLine(playing.report(), playing.exitStatus());
    WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), line);
    WriteReport(line);
}

// A device that stopped taking samples is closed first, to be opened anew for the next sound.
void Answer(const Playing &playing, Device &device)
{
    if (playing.deviceFailed())
        device.close();
    Answer(playing);
}

int Stay()
{
    Staying = true;
    Device device;
    const MMRESULT opened = device.openFor(OrdinaryFormat());
    if (opened != MMSYSERR_NOERROR) {
        SayNoDevice(opened);
        return 1;
    }
    WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), "ready\n");
    Requests requests;
    std::unique_ptr<Playing> sounding;
    for (;;) {
        const HANDLE events[] = {requests.event(), device.event()};
        WaitForMultipleObjects(2, events, FALSE, sounding ? 100 : INFINITE);
        if (sounding) {
            sounding->progress();
            if (sounding->finished()) {
                Answer(*sounding, device);
                sounding.reset();
            }
        }
        bool over = false;
        for (const std::string &line : requests.take(over)) {
            // The word still sounding is stopped, the new one started, then the old one answered:
            // the answers keep the order of the requests.
            std::unique_ptr<Playing> stopped = std::move(sounding);
            if (stopped) {
                stopped->stop();
                if (stopped->deviceFailed())
                    device.close();
            }
            sounding = std::make_unique<Playing>(device, WideFromUtf8(line));
            const bool started = sounding->start();
            if (stopped)
                Answer(*stopped);
            if (!started || sounding->finished()) {
                Answer(*sounding, device);
                sounding.reset();
            }
        }
        if (over) {
            if (sounding) {
                sounding->stop();
                Answer(*sounding, device);
            }
            return 0;
        }
    }
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const Command command = ReadCommand(argc, argv);
    if (!command.valid)
        return 2;
    switch (command.mode) {
    case Mode::Ready:
        return ReadyTheDevice();
    case Mode::Stay:
        return Stay();
    case Mode::OneFile:
        break;
    }
    return PlayOneFile(command.path);
}
