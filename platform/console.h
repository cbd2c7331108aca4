#pragma once
// The terminal: UTF-8 output on every platform, and whether a stream is a terminal.

#include <cstdio>

namespace tessaly {

// Makes the console show UTF-8: on Windows, text that std::cout and std::cerr send to a console
// goes out as UTF-16 through WriteConsoleW (pipes and files keep getting UTF-8); nothing to do
// on POSIX.
void PrepareConsole();

bool IsTerminal(std::FILE* stream);

// The width of the terminal `stream` shows on, in columns; 0 when it is none or cannot be asked.
unsigned TerminalColumns(std::FILE* stream);

}  // namespace tessaly

#include <atomic>

namespace tessaly {

// Ctrl-C (SIGINT, SIGTERM, SIGHUP; the Windows console's control events, closing included)
// raises `flag` instead of ending the process, so a running build can stop at its next test and
// clean up. Removing the flag (nullptr) says the clean-up is done: a closing console waits for it.
void InstallInterruptFlag(std::atomic<bool>* flag);

}  // namespace tessaly
