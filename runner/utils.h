#pragma once

#include <string>
#include <vector>

// Gives the process a console of its own and points stdout and stderr at it.
void AttachOutputConsole();

// The command-line arguments after the program name, as UTF-8 texts.
std::vector<std::string> CollectLaunchArguments();

// UTF-16 → UTF-8; empty for null and for text that is not valid UTF-16.
std::string WideToUtf8(const char16_t* text);
