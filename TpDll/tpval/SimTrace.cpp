/*
 * Offers the process-wide trace as plain functions over a single TpTraceFile. SIM_TraceInit opens
 * it, SIM_Trace formats a message and hands it on, and the switches act on the same object's
 * header, console and file outputs. The directory functions share one stored path.
 */
#include "TpDll/tpval/SimTrace.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Clock.h"
#include "TpDll/tpval/TpTraceFile.h"

namespace {

TpTraceFile& Trace() {
    // Constructed on first use, so a call made before SIM_TraceInit still finds a valid object.
    static TpTraceFile trace;
    return trace;
}

bool g_called = false;
std::string g_directory;

constexpr std::size_t kMessageSize = 4096;

}  // namespace

std::uint8_t SIM_TraceInit(const char* folder, const char* name, unsigned mode, std::uint32_t size,
                           std::uint32_t countOrLife) {
    if (g_called) return 0;
    // Set before opening, so a failed attempt also uses up the one chance.
    g_called = true;
    return Trace().Open(folder, name, mode, size, countOrLife, platform::NowSeconds());
}

void SIM_Trace(const char* file, int line, const char* format, ...) {
    char message[kMessageSize];
    va_list arguments;
    va_start(arguments, format);
    // Longer messages are cut to 4095 characters plus the terminator.
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    Trace().Write(file, line, message);
}

void SIM_TraceClose() { Trace().Close(); }
void SIM_TraceRedirect(const char* name) { Trace().Redirect(name); }
void SIM_TraceRestore() { Trace().Restore(); }
void SIM_HeaderOn() { Trace().header.On(); }
void SIM_HeaderOff() { Trace().header.Off(); }
void SIM_HeaderRestore() { Trace().header.Restore(); }
void SIM_ConsoleOn() { Trace().console.On(); }
void SIM_ConsoleOff() { Trace().console.Off(); }
void SIM_ConsoleRestore() { Trace().console.Restore(); }
void SIM_FileOn() { Trace().fileOutput.On(); }
void SIM_FileOff() { Trace().fileOutput.Off(); }
void SIM_FileRestore() { Trace().fileOutput.Restore(); }

std::uint8_t SIM_PushDirectory() {
    if (g_directory.empty()) {
        // The error_code form doesn't throw; on failure the path stays empty and the next push
        // asks again.
        std::error_code error;
        g_directory = std::filesystem::current_path(error).string();
    }
    return Trace().PushDirectory(g_directory);
}

std::uint8_t SIM_PopDirectory() { return Trace().PopDirectory(g_directory); }
