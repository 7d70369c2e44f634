#pragma once
// The core's own trace file.
#include <cstdint>

// Opens the trace once per process (mode bit 0 cyclic, bit 1 daily); 255 on
// success, 0 otherwise and on every later call.
std::uint8_t SIM_TraceInit(const char* folder, const char* name, unsigned mode, std::uint32_t size,
                           std::uint32_t countOrLife);
// One message, printf-style; the text carries its own line breaks.
void SIM_Trace(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
