#pragma once
// Records the software errors reported while it exists, in place of the mode
// manager's reboot.
#include <mutex>
#include <vector>

#include "KivBase/SoftwareErrorHook.h"

namespace testsupport {

class SoftwareErrorRecorder {
public:
    SoftwareErrorRecorder() {
        SetSoftwareErrorHandler([this](EComponentId id) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reports.push_back(id);
        });
    }
    ~SoftwareErrorRecorder() { SetSoftwareErrorHandler({}); }
    SoftwareErrorRecorder(const SoftwareErrorRecorder&) = delete;
    SoftwareErrorRecorder& operator=(const SoftwareErrorRecorder&) = delete;

    std::vector<EComponentId> Reports() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<EComponentId> m_reports;
};

}  // namespace testsupport
