// The note unit: the recycler's cash-in operations.
#include "rororoduz/src/noteunit/CNoteUnit.h"

#include "platform/Format.h"
#include "rororoduz/src/fiduciaryperiph/RororoduzPaymentState.h"

namespace {

using Pay = RororoduzPaymentState;

}  // namespace

CNoteUnit::CNoteUnit(INoteUnitHost& host, CRororoduzPaymentRecord& payment) : m_host(host), m_payment(payment) {}

CNoteUnit::~CNoteUnit() = default;

// The light goes on only once the recycler has accepted the start of payment. Without a recycler,
// or when it refuses, the result is false and the light is left as it was.
bool CNoteUnit::Open() {
    static constexpr const char* kName = "RealModebanknoteOpen";
    m_host.Log(kName, "Begin", __FILE__, __LINE__);
    bool result = false;
    if (m_recycler && m_recycler->BNA_StartPayment()) {
        m_host.Log(kName, "l_result = true", __FILE__, __LINE__);
        m_host.SetBanknoteLight(true);
        result = true;
    }
    m_host.Log(kName, "End", __FILE__, __LINE__);
    return result;
}

// The light is switched off whatever the cancel returns, even with no recycler, so a failed close
// does not leave it lit.
bool CNoteUnit::Close() {
    static constexpr const char* kName = "RealModebanknoteClose";
    m_host.Log(kName, "Begin", __FILE__, __LINE__);
    const bool result = m_recycler && m_recycler->BNA_Cancel();
    m_host.SetBanknoteLight(false);
    m_host.Log(kName, "End", __FILE__, __LINE__);
    return result;
}

// The amount pointer is optional and receives 0 on every path, so the return value alone tells
// whether the recycler stopped the payment.
bool CNoteUnit::Encash(std::uint32_t* amount) {
    static constexpr const char* kName = "RealModebanknoteEncash";
    m_host.Log(kName, "Begin", __FILE__, __LINE__);
    if (amount) *amount = 0;
    bool result = false;
    if (m_recycler) {
        if (m_recycler->BNA_StopPayment()) {
            m_host.Log("BNA_StopPayment", "Success", __FILE__, __LINE__);
            // Cleared only after a successful stop, so a failed one keeps the note count.
            m_payment.Set(&Pay::txNoteCount, 0);
            result = true;
        } else {
            m_host.Log("BNA_StopPayment", "Failure", __FILE__, __LINE__);
        }
    }
    // Runs on success, on failure and without a recycler, so the alarm is re-evaluated after every
    // attempt.
    m_host.UpdateBnaOOSAlarm();
    m_host.Log(kName, "End", __FILE__, __LINE__);
    return result;
}

// The amount is zeroed first and overwritten only after a successful return, so a caller reads 0
// when the notes could not be given back. Passing null skips both the amount and its trace.
bool CNoteUnit::PayBack(std::uint32_t* amount) {
    static constexpr const char* kName = "RealModebanknotePayBack";
    m_host.Log(kName, "Begin", __FILE__, __LINE__);
    if (amount) *amount = 0;
    bool result = false;
    if (m_recycler) {
        if (m_recycler->BNA_Return()) {
            result = true;
            if (amount) {
                *amount = m_recycler->GetPaybackAmount();
                m_host.Log(kName, platform::Format("PaybackAmount[%d]", *amount), __FILE__, __LINE__);
            }
        }
        m_payment.Set(&Pay::txNoteCount, 0);
    }
    m_host.Log(kName, "End", __FILE__, __LINE__);
    return result;
}

// Uses the same recycler return as PayBack but reports no amount, and the note count survives a
// failed return.
bool CNoteUnit::SequestreGiveBack() {
    static constexpr const char* kName = "RealModebanknoteSequestreGiveBack";
    m_host.Log(kName, "Begin", __FILE__, __LINE__);
    bool result = false;
    if (m_recycler && m_recycler->BNA_Return()) {
        m_payment.Set(&Pay::txNoteCount, 0);
        result = true;
    }
    m_host.Log(kName, "End", __FILE__, __LINE__);
    return result;
}
