// Splits one dynamic-quote script statement into a command name and its arguments.
#pragma once

#include <string>
#include <vector>

// Two forms, told apart by whichever of a space or "(" comes first:
//   name arg arg ...       (arguments separated by spaces)
//   name(arg, arg, ...)    (arguments separated by commas)
// A final ")" is dropped in both forms. The name is ASCII lower-cased and trimmed; the argument
// string is everything after the name, trimmed. Separators inside double quotes do not split, and
// one pair of double quotes around an argument is removed. Always returns true.
bool ZK_ParseCommand(std::string statement, std::string& name, std::vector<std::string>& arguments,
                     std::string& argumentString);
