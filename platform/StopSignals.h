#pragma once

// The signals by which an operator (Ctrl-C), a logout or a shutdown ends the program: SIGTERM,
// SIGINT and SIGHUP. Their handler only notes the signal on a pipe; the program takes it where
// it handles its events and ends there as Exit ends it, so that no record is cut off by it, every
// file is closed and nothing is left beside Results.txt. One at a time; while it lives the
// signals no longer end the program by themselves.
class StopSignals
{
public:
    StopSignals();
    // Gives the signals back their default action.
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // Readable as soon as a signal has come that was not yet taken.
    int Descriptor() const { return readEnd; }
    // The number of the first signal that came and was not yet taken, or 0.
    int Take();

private:
    int readEnd = -1;
};
