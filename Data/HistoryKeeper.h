#pragma once
// The common part of the history keepers: one history file of a record type in
// the context folders, opened at construction (created with the dimension
// setting when missing), and its own lock around every add, read and resize.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kivtools/CHistoryFile.h"
#include "platform/RecursiveLock.h"

class CTrace;
class IParameters;

namespace history {

// The dimension setting of a history, read from the parameters component.
using DimensionSetting = int (*)(IParameters&);

// The folders of the primary and mirror files; an empty one keeps the file's default.
struct Folders {
    std::string normal;
    std::string backup;
};

// Opens the existing files in the folders, else creates them with the setting's dimension
// (2 to 511; anything else, or no parameters component, gives 128).
void OpenOrCreate(CHistoryFileBase& file, std::string_view fileName, DimensionSetting dimension,
                  const Folders& folders);
// A failed resize traced as an error with the dimension, then "End of Resize()" at debug level.
void TraceResize(bool resized, const char* failureText, std::uint32_t dimension, CTrace* trace);

template <typename TRecord>
class Keeper {
public:
    Keeper(std::string_view fileName, DimensionSetting dimension, const Folders& folders = {}) {
        OpenOrCreate(m_file, fileName, dimension, folders);
    }
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;

    bool Add(const TRecord& record) {
        std::lock_guard lock(m_lock);
        return m_file.Add(record);
    }
    // The records, the newest first.
    void GetAll(std::vector<TRecord>& records) const {
        records.clear();
        std::lock_guard lock(m_lock);
        const std::uint32_t count = m_file.GetCount();
        for (std::uint32_t age = 0; age < count; ++age) {
            TRecord record{};
            if (m_file.Get(record, age)) records.push_back(record);
        }
    }
    bool Resize(std::uint32_t dimension) {
        std::lock_guard lock(m_lock);
        return m_file.Resize(dimension);
    }

private:
    mutable platform::RankedMutex m_lock{platform::locks::kHistory};
    CHistoryFile<TRecord, sizeof(TRecord)> m_file;
};

}  // namespace history
