#pragma once
// Due dates of the periodic log file generation: whole multiples of the
// period counted from 1970-01-01 00:00 UTC.
#include <ctime>

// `due` holds the previous due date (0: none) and receives the new one.
// A period below 60 s counts as 60 s. The result is the delay due - now in seconds.
int ComputeNextDueDate(int periodSeconds, std::time_t now, std::time_t& due);
