/*
 * Copies bytes one by one under a process-wide lock, with a trace line before and after.
 */
#include "rororoduz/src/TracedCopy.h"

#include <memory>
#include <mutex>
#include <new>

#include "rororoduz/src/CDebugTracelog.h"

void TracedCopy(void* destination, const void* source, long long count, std::string_view sourceFile, int sourceLine) {
    static std::mutex lock;
    static std::unique_ptr<CDebugTracelog> trace;
    std::lock_guard guard(lock);
    if (!trace) trace.reset(new (std::nothrow) CDebugTracelog("D://KIV//log//DebugTrace", true));
    // When the trace could not be allocated, the copy still runs, just without its two lines.
    if (trace) trace->Write("Start - memcpy - Debug log", sourceFile, sourceLine);
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    // A zero or negative count copies nothing.
    for (long long i = 0; i < count; ++i) to[i] = from[i];
    if (trace) trace->Write("End - memcpy - Debug log", sourceFile, sourceLine);
}
