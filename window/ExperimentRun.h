#pragma once

class ExperimentWindow;
class Form1;

// Runs the experiment in its window: start-up first, then the window is shown and its events
// handled until the experiment ends the program. Returns the exit status the experiment gave. When
// the program ends during start-up (a failure already told to the user) the window is never shown.
int RunExperiment(ExperimentWindow &window, Form1 &form);
