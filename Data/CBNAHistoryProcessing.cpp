#include "Data/CBNAHistoryProcessing.h"

#include "Data/IParameters.h"
#include "KivCore/IModeAccess.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "platform/Format.h"

namespace {

constexpr const char* kFileName = "BNAHistory";
constexpr const char* kVersion = "1.0.0";
constexpr std::uint32_t kDefaultDimension = 128;

// The dimension of a new file: the parameters' setting when from 2 to 511, else 128.
std::uint32_t NewFileDimension() {
    IModeAccess* access = GetModeAccess();
    auto* parameters = access != nullptr ? dynamic_cast<IParameters*>(access->GetComponent(PARAM_COMP)) : nullptr;
    if (parameters == nullptr) return kDefaultDimension;
    const int dimension = parameters->GetNbElementsInBNAHistory();
    return dimension >= 2 && dimension <= 511 ? static_cast<std::uint32_t>(dimension) : kDefaultDimension;
}

}  // namespace

CBNAHistoryProcessing& CBNAHistoryProcessing::GetInstance() {
    static CBNAHistoryProcessing instance;
    return instance;
}

CBNAHistoryProcessing::CBNAHistoryProcessing() {
    // The files' own folders: the context folder and its backup.
    if (!m_file.Open(kVersion, kFileName, 0, false)) m_file.Open(kVersion, kFileName, NewFileDimension(), true);
}

void CBNAHistoryProcessing::Add(const BNAHistoryRecord& record, CTrace* trace) {
    {
        std::lock_guard lock(m_lock);
        m_file.Add(record);
    }
    if (trace != nullptr) {
        trace->Info(platform::Format("BNA : m_reportTime = %d m_insertedBillValue = %d m_insertedBillStatus = %d",
                                     record.m_reportTime, record.m_insertedBillValue, record.m_insertedBillStatus),
                    0, __FILE__, __LINE__);
    }
}

void CBNAHistoryProcessing::GetAll(std::vector<BNAHistoryRecord>& records) const {
    records.clear();
    std::lock_guard lock(m_lock);
    const std::uint32_t count = m_file.GetCount();
    for (std::uint32_t age = 0; age < count; ++age) {
        BNAHistoryRecord record;
        if (m_file.Get(record, age)) records.push_back(record);
    }
}

void CBNAHistoryProcessing::Resize(std::uint32_t dimension, CTrace* trace) {
    bool resized = false;
    {
        std::lock_guard lock(m_lock);
        resized = m_file.Resize(dimension);
    }
    if (trace == nullptr) return;
    if (!resized) {
        trace->Error("BNA history could not be resized (dimension is in arg)", static_cast<int>(dimension), __FILE__,
                     __LINE__);
    }
    trace->Debug("End of Resize()", 0, __FILE__, __LINE__);
}
