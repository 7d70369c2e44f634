#pragma once
// Echo of trace lines on the program's console, coloured by level, with a
// level filter of its own. One per process: created by GetInstance, deleted
// with the last trace object.
#include "kivtools/ITraceLevel.h"
#include "platform/RecursiveLock.h"

#include <string_view>

class CConsoleTrace : public ITraceLevel {
public:
    // One per process by nature: the process has one console.
    static CConsoleTrace& GetInstance();
    // The instance when one exists, else null; creates nothing.
    static CConsoleTrace* Existing();
    static void DeleteInstance();

    ~CConsoleTrace() override;
    CConsoleTrace(const CConsoleTrace&) = delete;
    CConsoleTrace& operator=(const CConsoleTrace&) = delete;

    // Writes a finished line when enabled and `level` passes the console level.
    void Write(std::string_view line, int level);
    void Enable(bool on);
    bool IsEnabled() const;

    void SetTraceLevel(int level) override;
    void GetTraceLevel(int& level) const override;

private:
    CConsoleTrace() = default;
    void TakeOutputHandle();

    mutable platform::RecursiveLock m_lock{platform::locks::kConsoleTrace};
    int m_level = 0;
    int m_output = -1;
    bool m_enabled = false;
};
