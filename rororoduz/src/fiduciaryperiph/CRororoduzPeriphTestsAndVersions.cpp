// Initialisation of the devices, the coin module's single-function tests and
// the version queries.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/Format.h"
#include "rororoduz/include/IBNA6.h"
#include "rororoduz/include/IBNA_F56.h"
#include "rororoduz/include/IESM2500.h"
#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"

namespace {

// Carries out the device commands and reports most results through completion events. The simple
// coin module tests go through RunSingleFuncTest, which pauses, runs the given action once and
// turns its bool into the completion and the return value. TreatSingleFuncEnCash raises its own
// completions because it must also deliver an amount, and it brings the till and recycler counts
// in line with the module. Device versions gather in m_VersionData, shared by the single version
// test and TreatGetVersionAll. A successful pay-back or encash makes the payment forget its coin
// counts.
constexpr std::size_t kVersionText = 256;
constexpr const char* kTagControllerVersion = "1.0.1";
// The coin types of the coin box counts: one-dollar coins, then fifty-cent coins.
constexpr std::int32_t kOneDollarType = 1;
// These numbers index the currency's coin table and select the coin weight. They are not the
// indexes of the module's box counts, which run the other way round.
constexpr std::int32_t kFiftyCentType = 0;

// Copies at most size - 1 characters; the rest of the field stays zero.
void CopyText(const std::string& text, std::uint8_t* field, std::size_t size) {
    // The size must be at least 1, since size - 1 would wrap at 0. A text of 300 characters in a
    // field of 256 bytes is cut to 255, leaving the last byte as the terminator.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

// ---- On the caller's thread ----

std::uint32_t CRororoduzPeriph::TreatDIO_GetVersion() {
    static constexpr const char* kName = "TreatDIO_GetVersion";
    Log(kName, "Begin", __FILE__, __LINE__);
    std::uint8_t text[kVersionText] = {};
    // Without a version the text stays all zero and the completion is still a success.
    if (const char* version = m_pDioBoard->Version()) CopyText(version, text, sizeof text);
    // The qualified name calls the base class's function directly, whatever this class declares
    // under the same name. The full 256 bytes are sent, not just the text.
    CStaticCommonBase::RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_DIO_VERSION, text, sizeof text);
    Log(kName, "End", __FILE__, __LINE__);
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::TreatTagController_GetVersion() {
    static constexpr const char* kName = "TreatTagController_GetVersion";
    Log(kName, "Begin", __FILE__, __LINE__);
    char text[kVersionText] = {};
    // The tag controller is not asked: the constant's five characters are copied into the zeroed
    // buffer, which supplies the terminator.
    std::memcpy(text, kTagControllerVersion, std::strlen(kTagControllerVersion));
    CStaticCommonBase::RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_TAG_CONTROLLER_VERSION, text, sizeof text);
    Log(kName, "End", __FILE__, __LINE__);
    return INTA_RESULT_OK;
}

// Devices are handled independently, so an absent one does not stop the others, and the result is
// INTA_RESULT_OK whatever they answered.
std::uint32_t CRororoduzPeriph::TreatInitialization() {
    static constexpr const char* kName = "TreatInitialization";
    Log(kName, "Begin", __FILE__, __LINE__);
    if (m_pNotes->HasRecycler()) (void)m_pNotes->BNA_REset();
    if (m_pNotes->HasDispenser()) m_pNotes->Reinitialize();
    if (m_pCoin->HasDriver()) {
        // Record yields an event even when the module gave no answer. The outcome is not tested
        // here; the event goes to SendCoinModuleParameters either way.
        CHSEvent answer = m_pCoin->SendInit(1).Record(CHS_EVENT_INIT);
        SendCoinModuleParameters(answer);
    }
    Log(kName, "End", __FILE__, __LINE__);
    return INTA_RESULT_OK;
}

// ---- Single-function tests of the coin module, on the main thread ----

// Each test pauses first; its command's answer decides its completion: 1 when
// it succeeded, else 2.

std::uint32_t CRororoduzPeriph::RunSingleFuncTest(const char* function, std::int32_t command,
                                                  const std::function<bool()>& test) {
    Log(function, "Begin", __FILE__, __LINE__);
    // Blocks the calling thread, even when the test then finds no driver.
    std::this_thread::sleep_for(m_Timings.singleFuncPause);
    const bool succeeded = test();
    // Raised after the action has run, so an error code raised inside the action reaches the host
    // before the failed completion.
    RaiseReturnEvent(succeeded ? cash::EVT_COMPLETION_OK : cash::EVT_COMPLETION_FAILED, command, nullptr, 0);
    Log(function, "End", __FILE__, __LINE__);
    return succeeded ? INTA_RESULT_OK : INTA_RESULT_PERIPHERAL_FAILURE;
}

std::uint32_t CRororoduzPeriph::TestSingleFuncReInit() {
    return RunSingleFuncTest("TestSingleFuncReInit", cash::CMD_SINGLEFUNC_REINIT, [this] {
        // The driver is checked first, so no re-initialisation is tried without one. The
        // maintenance count is switched off only after it succeeded.
        if (!m_pCoin->HasDriver() || TreatReInitChs() != INTA_RESULT_OK) return false;
        m_pCoin->SetMaintenanceCount(false);
        return true;
    });
}

std::uint32_t CRororoduzPeriph::TestSingleFuncCloseEscrow() {
    static constexpr const char* kName = "TestSingleFuncCloseEscrow";
    return RunSingleFuncTest(kName, cash::CMD_SINGLEFUNC_CLOSE_ESCROW, [this] {
        if (!m_pCoin->HasDriver()) return false;
        // Closing the entry through the board affects only the trace; the acceptor's answer below
        // decides the test.
        if (m_pDioBoard->CloseCoinEntry()) Log(kName, "SendCloseCHSShutter and SendCHSLightOFF", __FILE__, __LINE__);
        const CHSCommandOutcome closed = m_pCoin->SendCloseAccepter();
        // With no answer there is no event to take an error code from, so only the failed
        // completion goes out.
        if (!closed.Answered()) return false;
        const CHSEvent answer = *closed.answer;
        if (!closed.IsOk()) {
            Log(kName, "FAILED", __FILE__, __LINE__);
            RaiseCHSErrorCode(answer);
            return false;
        }
        Log(kName, "SUCCESS", __FILE__, __LINE__);
        m_pCoin->SetMaintenanceCount(false);
        return true;
    });
}

std::uint32_t CRororoduzPeriph::TreatSingleFuncPayBack() {
    static constexpr const char* kName = "TreatSingleFuncPayBack";
    return RunSingleFuncTest(kName, cash::CMD_SINGLEFUNC_PAY_BACK, [this] {
        CHSEvent answer;
        if (!SendCoinCommand([](IESM2500& module) { return module.SendCancelPay(); }, CHS_EVENT_CANCEL_PAY, answer)
                 .IsOk()) {
            // A missing driver also ends here, but without the trace.
            if (m_pCoin->HasDriver()) Log(kName, "FAILED", __FILE__, __LINE__);
            return false;
        }
        Log(kName, "SUCCESS", __FILE__, __LINE__);
        // Done only after the module confirmed the cancel; on failure the counts are kept.
        m_Payment.Update([](Pay& p) { p.ForgetCoinCounts(); });
        return true;
    });
}

std::uint32_t CRororoduzPeriph::TreatSingleFuncGetVersionNumber() {
    static constexpr const char* kName = "TreatSingleFuncGetVersionNumber";
    return RunSingleFuncTest(kName, cash::CMD_SINGLEFUNC_GET_VERSION, [this] {
        CHSEvent answer;
        if (!SendCoinCommand([](IESM2500& module) { return module.SendGetVersionNumber(); },
                             CHS_EVENT_GET_VERSION_NUMBER, answer)
                 .IsOk()) {
            if (m_pCoin->HasDriver()) Log(kName, "FAILED", __FILE__, __LINE__);
            return false;
        }
        Log(kName, "SUCCESS", __FILE__, __LINE__);
        // A null version leaves the earlier bytes in place and the test still succeeds. The whole
        // field is copied, so the source must hold at least that many bytes.
        if (const std::uint8_t* version = m_pCoin->GetVersionNumber(); version)
            std::memcpy(m_VersionData.chs, version, sizeof m_VersionData.chs);
        return true;
    });
}

// Returns 1 for success and 0 for failure, unlike the INTA results of the neighbouring tests. The
// encash is sent only after the transaction control was answered and accepted.
std::uint32_t CRororoduzPeriph::TreatSingleFuncEnCash(std::uint32_t* amountOut) {
    static constexpr const char* kName = "TreatSingleFuncEnCash";
    Log(kName, "Begin", __FILE__, __LINE__);
    // Every failure leaves through here, with the completion first and the error code after it,
    // the reverse of the order in RunSingleFuncTest. A null report means no error code is raised.
    const auto fail = [&](const char* text, const CHSEvent* report) {
        Log(kName, text, __FILE__, __LINE__);
        RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_SINGLEFUNC_EN_CASH, nullptr, 0);
        if (report) RaiseCHSErrorCode(*report);
        Log(kName, "End", __FILE__, __LINE__);
        return 0u;
    };
    if (!m_pCoin->HasDriver()) return fail("Failed", nullptr);
    const CHSCommandOutcome control = m_pCoin->SendTransactionControl(1);
    if (!control.Answered()) return fail("Transaction control failed", nullptr);
    if (!control.IsOk()) {
        // No encash is sent: its error goes out without an answer.
        const CHSEvent none = CHSCommandOutcome{}.Record(CHS_EVENT_ENCASH_TO_COINBOX);
        return fail("SendEncash failed", &none);
    }
    const CHSCommandOutcome encash = m_pCoin->SendEncashToCoinbox();
    const CHSEvent answer = encash.Record(CHS_EVENT_ENCASH_TO_COINBOX);
    if (!encash.Answered()) return fail("SendEncash failed", &answer);
    if (!encash.IsOk()) return fail("Failed", &answer);

    m_pCoin->SetMaintenanceCount(false);
    Log(kName, "Success", __FILE__, __LINE__);
    std::int32_t amount = 0;
    // The coin box's counts become the till's: the variables and the till take the difference.
    // The counts and the amount are saved together.
    std::vector<VariableDelta> deltas;
    const auto bringIn = [&](std::int16_t count, const char* variable, std::int32_t type, const char* format) {
        // A zero count leaves the stored variable and the till as they are.
        if (count == 0) return;
        std::string text;
        GetVariableText(variable, &text);
        // Text that is empty or does not start with a number reads as 0, so the whole count
        // becomes the difference.
        const std::int32_t original = static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
        // With 12 coins counted and 9 stored the difference is 3: the variable and the till rise
        // by 3, and at a coin value of 10 the amount rises by 30. With 4 counted and 6 stored it
        // is -2 and all of them fall.
        const std::int32_t difference = count - original;
        deltas.push_back({variable, difference});
        Log(kName, platform::Format(format, count, original), __FILE__, __LINE__);
        AddTillCoins(difference, CoinWeight(type));
        const auto& coins = m_Currency.m_Coins;
        // A type outside the currency's coin table adds nothing to the amount, though its count is
        // still brought in.
        const std::int32_t value =
            type >= 0 && static_cast<std::size_t>(type) < coins.size() ? coins[static_cast<std::size_t>(type)] : 0;
        amount += difference * value;
    };
    // The module's count 0 belongs to coin type 1 and its count 1 to type 0, so the indexes cross
    // here.
    bringIn(answer.boxCoinCount[0], "TILL_TYPE_1_COINS", kOneDollarType, "NbOneDoller[%d]Original[%d]");
    bringIn(answer.boxCoinCount[1], "TILL_TYPE_0_COINS", kFiftyCentType, "NbOneDoller[%d]Original[%d]");
    // Added after both coin types, so it holds their sum. The recycler differences found further
    // down go into the reported amount but not into this variable.
    deltas.push_back({"COIN_TILL_AMOUNT", amount});
    IncrementVariables(deltas);
    if (m_pCoin->HasFault()) m_pCoin->SetFault(false);
    // The recyclers' differences count too, before they are set to the module's counts.
    for (int i = 0; i < 2; ++i) {
        const CRecyclerHopper* recycler = m_Boxes.Vault(i);
        // A box that is missing or reported as removed has no count to compare.
        if (!recycler || answer.hopper[i].removed) continue;
        const std::int32_t count = std::max<std::int32_t>(answer.hopper[i].coinCount, 0);
        // With 20 coins known, 23 reported and a coin value of 5, the amount rises by 15.
        if (recycler->GetNbItem() != count) amount += (count - recycler->GetNbItem()) * BoxCoinValue(recycler);
    }
    // Must follow the loop: once the recyclers hold the module's counts, the differences would all
    // be zero.
    ResynchroniseRecyclers(answer);
    m_ulSingleFuncEncashAmount = static_cast<std::uint32_t>(amount);
    // The caller may pass the member itself, which already holds the amount by now. The member
    // also gives the completion a pointer that outlives this call.
    if (amountOut && amountOut != &m_ulSingleFuncEncashAmount) *amountOut = m_ulSingleFuncEncashAmount;
    RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_SINGLEFUNC_EN_CASH, &m_ulSingleFuncEncashAmount,
                     sizeof m_ulSingleFuncEncashAmount);
    m_Payment.Update([](Pay& p) { p.ForgetCoinCounts(); });
    Log(kName, "End", __FILE__, __LINE__);
    return 1;
}

// ---- The versions of every device, on the main thread ----

std::uint32_t CRororoduzPeriph::TreatGetVersionAll() {
    static constexpr const char* kName = "SendGetVersionAll - Chs get version";
    Log("TreatGetVersionAll", "Begin", __FILE__, __LINE__);
    // A device that is absent keeps whatever version text its field held before.
    if (m_pNotes->HasRecycler()) CopyText(m_pNotes->GetRecyclerVersion(), m_VersionData.bna, sizeof m_VersionData.bna);
    if (m_pNotes->HasDispenser())
        CopyText(m_pNotes->GetDispenserVersion(), m_VersionData.billDisp, sizeof m_VersionData.billDisp);
    // Without a driver a disconnected outcome with no answer stands in, so the block is skipped
    // and nothing is sent.
    if (const CHSCommandOutcome version =
            m_pCoin->HasDriver() ? m_pCoin->SendGetVersionNumber() : CHSCommandOutcome{EDriverStatus::Disconnected, {}};
        version.Answered()) {
        const CHSEvent answer = *version.answer;
        if (version.IsOk()) {
            Log(kName, "SUCCESS", __FILE__, __LINE__);
            // This inner version is the module's byte pointer and hides the outcome of the same
            // name.
            if (const std::uint8_t* version = m_pCoin->GetVersionNumber(); version)
                std::memcpy(m_VersionData.chs, version, sizeof m_VersionData.chs);
        } else {
            Log(kName, "FAILED", __FILE__, __LINE__);
            RaiseCHSErrorCode(answer);
        }
    }
    Log("TreatGetVersionAll", "End", __FILE__, __LINE__);
    // No completion is raised here, and a failed coin module query shows only through its error
    // code, not in this result.
    return INTA_RESULT_OK;
}
