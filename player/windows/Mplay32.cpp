// mplay32.exe for Windows: plays one sound file through the default audio device and ends by
// itself.
//
//   mplay32.exe /play /close PATH   plays PATH at once, then ends when it has been heard
//   mplay32.exe                     opens and readies the default audio device, then ends
//
// The options "/play" and "/close" may come in any order, either side of the path, in any case;
// every other argument is the path. The file is read with the system's own RIFF reader (mmio) and
// played through waveOut in small blocks, a few of them queued at once, so that neither a long
// sound nor a slow disk delays the first samples. It opens no window.
//
// A missing or unplayable file, or an audio device that cannot be opened, ends the player with a
// non-zero status (1; 2 for a wrong command line), told on standard error where there is one.
//
// Timing report, off unless asked for: when MPLAY32_REPORT_FILE names a file, a player given a
// file appends one line to it as it ends, whether it played or not:
//   first-samples-ns=N peak-rss-kb=K frames=F status=S
// N is the performance counter's time, in nanoseconds, at which the audio device first accepted
// samples (-1 when none were taken), K the player's peak working set, F the frames played and S
// the exit status.

#include "platform/windows/Win32.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <mmreg.h>
#include <mmsystem.h>
#include <psapi.h>
#include <string>
#include <vector>

namespace {

// Blocks of about 20 ms, four queued: the first block starts sounding as soon as it is queued, and
// the device never runs dry while the next one is read.
constexpr DWORD BlockMilliseconds = 20;
constexpr std::size_t QueuedBlocks = 4;

struct Command
{
    bool valid = true;
    const wchar_t *path = nullptr;
};

Command ReadCommand(int argc, wchar_t **argv)
{
    Command command;
    for (int i = 1; i < argc; ++i) {
        if (_wcsicmp(argv[i], L"/play") == 0 || _wcsicmp(argv[i], L"/close") == 0)
            continue;
        if (command.path) {
            std::fwprintf(stderr, L"mplay32.exe: one sound file at a time\n");
            command.valid = false;
        }
        command.path = argv[i];
    }
    return command;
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

void WriteReport(const Report &report, int status)
{
    const wchar_t *path = _wgetenv(L"MPLAY32_REPORT_FILE");
    if (!path || !*path)
        return;
    PROCESS_MEMORY_COUNTERS memory {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    char line[160];
    const int length = std::snprintf(
        line, sizeof line, "first-samples-ns=%lld peak-rss-kb=%llu frames=%lld status=%d\n",
        static_cast<long long>(report.firstSamples),
        static_cast<unsigned long long>(memory.PeakWorkingSetSize / 1024), report.frames, status);
    // One append, so that players ending together never mix their lines.
    const HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD wrote = 0;
    WriteFile(file, line, static_cast<DWORD>(length), &wrote, nullptr);
    CloseHandle(file);
}

// A RIFF WAVE file opened with the system's reader, positioned at the start of its samples.
class WaveFile
{
public:
    explicit WaveFile(const wchar_t *path)
    {
        // mmioOpenW takes a writable name.
        std::wstring name(path);
        file = mmioOpenW(name.data(), nullptr, MMIO_READ | MMIO_ALLOCBUF | MMIO_DENYWRITE);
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
            mmioClose(file, 0);
    }
    WaveFile(const WaveFile &) = delete;
    WaveFile &operator=(const WaveFile &) = delete;

    bool isReady() const { return ready; }
    WAVEFORMATEX *waveFormat() { return reinterpret_cast<WAVEFORMATEX *>(format.data()); }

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
    HMMIO file = nullptr;
    std::vector<char> format;
    DWORD left = 0;
    bool ready = false;
};

struct Block
{
    WAVEHDR header {};
    std::vector<char> samples;
};

int Play(const wchar_t *path, Report &report)
{
    WaveFile wave(path);
    if (!wave.isReady()) {
        std::fwprintf(stderr, L"mplay32.exe: %ls is missing or not a sound it can play\n", path);
        return 1;
    }
    const HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HWAVEOUT device = nullptr;
    if (waveOutOpen(&device, WAVE_MAPPER, wave.waveFormat(), reinterpret_cast<DWORD_PTR>(done), 0,
                    CALLBACK_EVENT)
        != MMSYSERR_NOERROR) {
        std::fwprintf(stderr, L"mplay32.exe: the audio device cannot play %ls\n", path);
        CloseHandle(done);
        return 1;
    }
    const WAVEFORMATEX &format = *wave.waveFormat();
    const DWORD blockBytes = std::max<DWORD>(format.nBlockAlign,
                                             format.nAvgBytesPerSec * BlockMilliseconds / 1000
                                                 / format.nBlockAlign * format.nBlockAlign);
    std::array<Block, QueuedBlocks> blocks;
    int status = 0;
    bool ended = false;
    std::size_t queued = 0;
    // Fills and queues a free block; false at the end of the samples.
    auto queue = [&](Block &block) {
        if (ended)
            return false;
        block.samples.resize(blockBytes);
        const LONG got = wave.read(block.samples.data(), blockBytes);
        if (got <= 0) {
            if (got < 0) {
                std::fwprintf(stderr, L"mplay32.exe: cannot read all of %ls\n", path);
                status = 1;
            }
            ended = true;
            return false;
        }
        block.header = {};
        block.header.lpData = block.samples.data();
        block.header.dwBufferLength = static_cast<DWORD>(got);
        if (waveOutPrepareHeader(device, &block.header, sizeof block.header) != MMSYSERR_NOERROR
            || waveOutWrite(device, &block.header, sizeof block.header) != MMSYSERR_NOERROR) {
            status = 1;
            ended = true;
            return false;
        }
        if (report.firstSamples < 0)
            report.firstSamples = NowNanoseconds();
        report.frames += got / format.nBlockAlign;
        ++queued;
        return true;
    };
    for (Block &block : blocks)
        if (!queue(block))
            break;
    // Ends only once the last block has been heard.
    while (queued > 0) {
        WaitForSingleObject(done, 100);
        for (Block &block : blocks) {
            if (!(block.header.dwFlags & WHDR_DONE))
                continue;
            waveOutUnprepareHeader(device, &block.header, sizeof block.header);
            block.header.dwFlags = 0;
            --queued;
            queue(block);
        }
    }
    waveOutClose(device);
    CloseHandle(done);
    return status;
}

// Opens the default device with an ordinary format and closes it, so that the first sound of a run
// finds the audio system loaded; tells on standard output which device it opened, or on standard
// error why none opened.
int ReadyTheDevice()
{
    WAVEFORMATEX format {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = 22050;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = 44100;
    HWAVEOUT device = nullptr;
    const MMRESULT opened = waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    if (opened != MMSYSERR_NOERROR) {
        std::fprintf(stderr,
                     "mplay32.exe: no audio device can be opened (waveOut error %u, %u "
                     "devices)\n",
                     opened, waveOutGetNumDevs());
        return 1;
    }
    waveOutClose(device);
    WAVEOUTCAPSW device0 {};
    waveOutGetDevCapsW(0, &device0, sizeof device0);
    std::printf("mplay32.exe: the words will play through the default audio device \"%ls\" "
                "(waveOut)\n",
                device0.szPname);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const Command command = ReadCommand(argc, argv);
    if (!command.valid)
        return 2;
    if (!command.path)
        return ReadyTheDevice();
    Report report;
    const int status = Play(command.path, report);
    WriteReport(report, status);
    return status;
}
