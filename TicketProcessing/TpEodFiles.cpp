/*
 * Fetches four parameter files as raw images, decodes each into its record and hands out pointers
 * into those records. Update starts from empty holders and goes on to decoding only when all four
 * images came; Bind then puts the first entry of each file into the context. The bound pointers
 * refer to data this object owns, so they end with the next Clear, Update or destruction, and Bind
 * has to run again after an update.
 */
#include "TicketProcessing/TpEodFiles.h"

#include <exception>

#include "Data/EodDecoding.h"
#include "Data/IParameters.h"
#include "kivtools/CTrace.h"
#include "TpDll/TpgContext.h"

namespace {

constexpr int kOverallType = 8;
constexpr int kFareType = 5;
constexpr int kAgentType = 1;
constexpr int kBlackListType = 6;

const char* FileName(int type) {
    switch (type) {
        case kOverallType:
            return "E_OVERALL_SYSTEM_PARAMETERS_FILE";
        case kFareType:
            return "E_FARE_PARAMETERS_AND_TABLES_FILE";
        case kAgentType:
            return "E_AGENT_LIST_FILE";
        // Covers type 6, and would name any unlisted type the same way.
        default:
            return "E_CSC_BLACK_LIST_FILE";
    }
}

bool Retrieve(IParameters& parameters, int type, std::vector<std::uint8_t>& image, int& size, CTrace& trace) {
    if (parameters.GetEOD(type, image, &size) != 0) {
        trace.Trace(CTrace::kError, 0, __FILE__, __LINE__, "UpdateTPGsEODs - Error while retrieving %s",
                    FileName(type));
        return false;
    }
    trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "UpdateTPGsEODs - No error while retrieving %s", FileName(type));
    return true;
}

template <class Record>
bool Decode(IParameters& parameters, int type, Record& record, const std::vector<std::uint8_t>& image, int size,
            CTrace& trace) {
    // The decoder gets the addresses of this local pointer and of the by-value size, so whatever
    // it writes to them leaves the holder's image and size as they were.
    const std::uint8_t* data = image.data();
    if (parameters.DecodeEOD(type, &record, sizeof record, &data, &size) != 0) {
        trace.Trace(CTrace::kError, 0, __FILE__, __LINE__, "UpdateTPGsEODs - Error while decoding %s", FileName(type));
        return false;
    }
    trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "UpdateTPGsEODs - No error while decoding %s", FileName(type));
    return true;
}

template <class Entry>
const Entry* FirstEntry(const XdrArray<Entry>& entries) {
    // Tests the count first, so an empty file yields null and not a pointer to an entry that isn't
    // there.
    return entries.count > 0 ? entries.items : nullptr;
}

}  // namespace

TpEodFiles::~TpEodFiles() { Clear(); }

void TpEodFiles::Clear() {
    const auto release = [](int type, auto& holder) {
        // Only a successfully decoded record is released, and this must come before the reset
        // below, which wipes the pointers the release needs. The reset also clears the flag, so a
        // second Clear releases nothing twice.
        if (holder.decoded) ReleaseEodRecord(type, &holder.record);
        holder = {};
    };
    release(kBlackListType, m_blackList);
    release(kAgentType, m_agentList);
    release(kFareType, m_fareParameters);
    release(kOverallType, m_overall);
    m_loaded = false;
}

bool TpEodFiles::Update(IParameters* parameters, CTrace& trace) {
    Clear();
    if (!parameters) {
        trace.Error("UpdateTPGsEODs - Error while retrieving parameters pointer from CMode component", 0, __FILE__,
                    __LINE__);
        return false;
    }
    try {
        bool retrieved = Retrieve(*parameters, kOverallType, m_overall.image, m_overall.size, trace);
        // &= does not short-circuit as && would: the remaining files are still requested after a
        // failure, so the trace names each one that is missing.
        retrieved &= Retrieve(*parameters, kFareType, m_fareParameters.image, m_fareParameters.size, trace);
        retrieved &= Retrieve(*parameters, kAgentType, m_agentList.image, m_agentList.size, trace);
        retrieved &= Retrieve(*parameters, kBlackListType, m_blackList.image, m_blackList.size, trace);
        if (!retrieved) {
            trace.Error("UpdateTPGsEODs - Error while retrieving files", 0, __FILE__, __LINE__);
            Clear();
            return false;
        }
        // Each result goes into its own holder's flag at once. If a later file fails or throws,
        // Clear still knows which records to release.
        m_overall.decoded = Decode(*parameters, kOverallType, m_overall.record, m_overall.image, m_overall.size, trace);
        m_fareParameters.decoded = Decode(*parameters, kFareType, m_fareParameters.record, m_fareParameters.image,
                                          m_fareParameters.size, trace);
        m_agentList.decoded =
            Decode(*parameters, kAgentType, m_agentList.record, m_agentList.image, m_agentList.size, trace);
        m_blackList.decoded =
            Decode(*parameters, kBlackListType, m_blackList.record, m_blackList.image, m_blackList.size, trace);
        // One failed file makes the whole set not loaded, yet the records that did decode stay in
        // their holders until the next Clear.
        m_loaded = m_overall.decoded && m_fareParameters.decoded && m_agentList.decoded && m_blackList.decoded;
        if (!m_loaded) trace.Error("UpdateTPGsEODs - Error while decoding files", 0, __FILE__, __LINE__);
    } catch (const std::exception& error) {
        trace.Trace(CTrace::kError, 0, __FILE__, __LINE__, "UpdateTPGsEODs error :%s", error.what());
        // The holders are not emptied here; the decoded flags already set let the next Clear or
        // the destructor release them.
        m_loaded = false;
    }
    return m_loaded;
}

// Does not look at m_loaded, so callers should check Loaded() first: after a partial decode some
// pointers can be set while others are null.
void TpEodFiles::Bind(TpgContext& context) const {
    const OverallParamEntry* overall = FirstEntry(m_overall.record.Entries);
    context.OverallSystemParameters = overall ? &overall->Set : nullptr;
    const EodEntry* fare = FirstEntry(m_fareParameters.record.Entries);
    context.FareParameters = fare ? &fare->Fare : nullptr;
    const EodEntry* agents = FirstEntry(m_agentList.record.Entries);
    context.AgentList = agents ? &agents->Agents : nullptr;
    context.CscBlackList = CscBlackList();
}

const BlackList* TpEodFiles::CscBlackList() const {
    const EodEntry* black = FirstEntry(m_blackList.record.Entries);
    return black ? &black->Black : nullptr;
}
