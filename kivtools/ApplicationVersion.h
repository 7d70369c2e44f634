#pragma once
// The running program's own version texts.
#include <string>

// The file description and the file version (commas turned into points, each
// at most 130 characters) of the running program's version record. False when
// the program has none: `version` is then empty and `description` untouched.
bool GetApplicationVersion(std::string& description, std::string& version);
