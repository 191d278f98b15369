#include "control/Form1.h"

// Placeholder until the word-list reader lands.
void Form1::ReadWordList() {}
std::string Form1::NextBlickWord() { return {}; }
