// The program file: the path the program was started from, made absolute. Symbolic links are not
// resolved, so a link named "ssVistaloom.scr" keeps the screensaver naming.
#pragma once

#include <string>

namespace vl {

// Records the start path from main's argv[0] before anything changes the current folder.
// Without this call the path is taken from the kernel's record of the executed file name.
void InitProgramFilePath(const char* argv0);

// The absolute path of the running program file.
std::string ProgramFilePath();

// Replaces the program file path (tests place the "program" in a temporary folder). An empty text
// goes back to the path of the running program.
void SetProgramFilePath(const std::string& path);

} // namespace vl
