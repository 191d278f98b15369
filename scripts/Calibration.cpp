#include "control/Form1.h"

void Form1::EstablishCalibrationLineLengths() {}
void Form1::Calibrate() {}
