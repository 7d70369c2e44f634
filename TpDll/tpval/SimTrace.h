#pragma once
// The core's own trace file, one per process (TpTraceFile).
#include <cstdint>

// Opens the trace once per process (mode bit 0 cyclic, bit 1 daily, bit 2
// header, bit 3 console echo); 255 on success, 0 otherwise and on every later call.
std::uint8_t SIM_TraceInit(const char* folder, const char* name, unsigned mode, std::uint32_t size,
                           std::uint32_t countOrLife);
// One message, printf-style; the text carries its own line breaks.
void SIM_Trace(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
void SIM_TraceClose();
// The trace to "<name>" of the trace's folder for a while (emptied, echoed on the
// console, 2000000 bytes at most), and back to its own file.
void SIM_TraceRedirect(const char* name);
void SIM_TraceRestore();
void SIM_HeaderOn();
void SIM_HeaderOff();
void SIM_HeaderRestore();
void SIM_ConsoleOn();
void SIM_ConsoleOff();
void SIM_ConsoleRestore();
void SIM_FileOn();
void SIM_FileOff();
void SIM_FileRestore();
// The trace's own folder stack of path texts: 255, or 0 when full (push) or empty (pop).
std::uint8_t SIM_PushDirectory();
std::uint8_t SIM_PopDirectory();
