#pragma once

#include <string>
#include <vector>

// The processes of this system that run the program file at path: those whose /proc/PID/exe is
// that very file (the same device and inode, whatever name it was started by). Only the processes
// this user may look into are seen (all of them for root); a program that holds its
// ProgramFileLock is seen by the lock whoever runs it.
std::vector<int> ProcessesRunning(const std::string &path);
