#pragma once

// Returns once the X server has handled every request the program sent before, a paint handed
// over included: it answers a request of ours only after them. Elsewhere (another platform, no
// X display) it returns at once.
void WaitForTheDisplay();
