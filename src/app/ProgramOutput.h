#pragma once
// What the program says on its command line, and the command line itself, the same on both
// systems. On Windows the program is a window program: it has no console of its own, so its
// words go to the console it was started from, in UTF-16 (a console's code page is rarely
// UTF-8), or as UTF-8 to the file or pipe its output was sent to; its arguments are read as
// the system holds them (UTF-16), since the ANSI code page of argv may not hold a Cyrillic
// folder name.

#include <string>
#include <vector>

namespace adccal {

// The arguments, the program's name first, in UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv);

void WriteOut(const std::string& text);   // standard output
void WriteErr(const std::string& text);   // standard error

}  // namespace adccal
