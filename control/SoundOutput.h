#pragma once

#include <string>

class Form1;

// How a station sounds the run's words: readied once at start-up, then one word at a time.
class SoundOutput
{
public:
    virtual ~SoundOutput() = default;
    // At start-up, before the word lists are read: empty when the words can be heard, otherwise
    // the message that ends the start, saying what was tried and what was found.
    virtual std::string Ready(Form1 &run) = 0;
    // Starts the word's sound and returns at once; false when it could not be started. The onset
    // comes in as the moment the run asked for the sound; an output that knows the moment the
    // sound's first sample left it moves the onset there.
    virtual bool Play(Form1 &run, const std::string &word, double &onset) = 0;
};
