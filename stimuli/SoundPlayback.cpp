#include "control/Form1.h"

// Placeholder until sound playback lands.
void Form1::StartPlayerAtStartUp() {}
void Form1::PlaySound(const std::string &) { OnsetTime = Timer(); }
void Form1::WaitABit(const float &) {}
