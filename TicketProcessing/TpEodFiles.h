#pragma once
// The four central parameter files the library needs, as retrieved and
// decoded by the parameters component, and their binding into the context.
#include <cstdint>
#include <vector>

#include "Data/XdrParameterRecords.h"

class CTrace;
class IParameters;
struct TpgContext;

class TpEodFiles {
public:
    TpEodFiles() = default;
    ~TpEodFiles();
    TpEodFiles(const TpEodFiles&) = delete;
    TpEodFiles& operator=(const TpEodFiles&) = delete;

    // Empties the holders, then retrieves all four files and, when all came,
    // decodes them; true when all four decoded. Traced to `trace`.
    bool Update(IParameters* parameters, CTrace& trace);
    void Clear();
    bool Loaded() const { return m_loaded; }

    // The parameter pointers of the context: each file's first entry body, null when it has none.
    void Bind(TpgContext& context) const;
    const BlackList* CscBlackList() const;

private:
    template <class Record>
    struct Holder {
        Record record{};
        std::vector<std::uint8_t> image;
        int size = 0;
        bool decoded = false;
    };

    Holder<EodFile> m_blackList;         // type 6
    Holder<EodFile> m_agentList;         // type 1
    Holder<EodFile> m_fareParameters;    // type 5
    Holder<OverallParamFile> m_overall;  // type 8
    bool m_loaded = false;
};
