#include "control/Form1.h"

void Form1::SecondTask() {}
