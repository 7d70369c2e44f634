/*
 * Creates drivers that act as devices which are not connected, so callers get a usable object and
 * not a null pointer. Commands fail at once with a Disconnected status or false, and queries give
 * zero or empty values. The response interfaces passed in are not kept, so no answer or event is
 * ever reported through them. Only the BNA_F56 driver has changing state: its last command result
 * and its eject-back mark.
 */
#include "rororoduz/include/IRororoduzDriverFactory.h"

namespace {

// Every command ends in Gone, so the parameters have no effect and nothing is waited for.
class AbsentESM2500 final : public IESM2500 {
public:
    bool Start(std::int32_t, std::uint32_t) override { return false; }
    CHSCommandOutcome SendInit(std::int32_t) override { return Gone(); }
    CHSCommandOutcome SendStatus() override { return Gone(); }
    CHSCommandOutcome SendParameterSetting(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                                           std::uint8_t) override {
        return Gone();
    }
    CHSCommandOutcome SendHopperSetting(CHSHopperSetting) override { return Gone(); }
    CHSCommandOutcome SendGetVersionNumber() override { return Gone(); }
    CHSCommandOutcome SendGetHopperID(std::uint16_t) override { return Gone(); }
    CHSCommandOutcome SendOpenAccepter() override { return Gone(); }
    CHSCommandOutcome SendCloseAccepter() override { return Gone(); }
    CHSCommandOutcome SendTransactionControl(std::uint8_t) override { return Gone(); }
    CHSCommandOutcome SendEncashToCoinbox() override { return Gone(); }
    CHSCommandOutcome SendCancelPay() override { return Gone(); }
    CHSCommandOutcome SendPrepareRefund(std::uint16_t, std::uint16_t) override { return Gone(); }
    CHSCommandOutcome SendReleaseRefund() override { return Gone(); }
    CHSCommandOutcome SendCollection(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t) override {
        return Gone();
    }
    // The requested type is written back over a default event, so the caller can still tell which
    // type the empty answer belongs to. A null output is ignored.
    void GetCHSEventAnswer(std::uint32_t type, CHSEvent* out) override {
        if (!out) return;
        *out = CHSEvent{};
        out->type = type;
    }
    void GetCoinOutputInfo(CHSCoinOutputInfo* out) override {
        if (out) *out = CHSCoinOutputInfo{};
    }
    void GetMachineInfo(std::uint32_t* out) override {
        if (out) *out = 0;
    }
    // Points into this object: the four bytes are valid only as long as the driver lives.
    const std::uint8_t* GetVersionNumber() override { return m_version; }
    bool IsMachineOk() override { return false; }
    bool IsDisconnected() override { return true; }

private:
    // The status comes without an answer. Callers must check the optional part before reading it.
    static CHSCommandOutcome Gone() { return {EDriverStatus::Disconnected, std::nullopt}; }
    const std::uint8_t m_version[4] = {};
};

// Stateless: the setters drop what they are given, and the denomination choices change nothing
// that can be read back.
class AbsentBNA6 final : public IBNA6 {
public:
    void SetRespInterface(IBnaResp*) override {}
    void SetPeripheral(IRororoduzDriverOwner*) override {}
    BnaCommandOutcome BNA_Start() override { return EDriverStatus::Disconnected; }
    // Has no result and triggers no response; a caller learns of the absence from IsDisconnected
    // or from the outcome of a command.
    void BNA_GetSystemStatus() override {}
    BnaCommandOutcome BNA_StartPayment() override { return EDriverStatus::Disconnected; }
    BnaCommandOutcome BNA_StopPayment() override { return EDriverStatus::Disconnected; }
    BnaCommandOutcome BNA_Return() override { return EDriverStatus::Disconnected; }
    BnaCommandOutcome BNA_Cancel() override { return EDriverStatus::Disconnected; }
    BnaCommandOutcome BNA_Intake() override { return EDriverStatus::Disconnected; }
    BnaCommandOutcome BNA_REset() override { return EDriverStatus::Disconnected; }
    BnaCommandOutcome BNA_Reset() override { return EDriverStatus::Disconnected; }
    BnaCommandOutcome Initializing() override { return EDriverStatus::Disconnected; }
    // Commands end before they return, so there is never one under way and a wait for the driver
    // to become idle ends at once.
    bool IsBusy() override { return false; }
    BnaCommandOutcome CancelIfEscrowOpen() override { return EDriverStatus::Disconnected; }
    void EnableSalesDenominations() override {}
    void EnableAddValueDenominations() override {}
    void EnableAllDenominations() override {}
    BnaCommandOutcome Maint_CashInStart() override { return EDriverStatus::Disconnected; }
    BnaCommandOutcome Maint_CashIn() override { return EDriverStatus::Disconnected; }
    BnaCommandOutcome Maint_CashInEnd() override { return EDriverStatus::Disconnected; }
    BnaCommandOutcome Maint_Cancel() override { return EDriverStatus::Disconnected; }
    BnaCommandOutcome Maint_Retrack() override { return EDriverStatus::Disconnected; }
    BnaCommandOutcome Maint_CashInRollback() override { return EDriverStatus::Disconnected; }
    BnaCommandOutcome UpdateFirmware(const char*) override { return EDriverStatus::Disconnected; }
    // Answers from a fixed table even without a device. The index counts from 0 and is checked
    // before the table is read: 3 gives 100, while -1 and 7 give 0.
    std::uint32_t GetNoteValue(std::int32_t noteIndex) override {
        static constexpr std::uint32_t kValues[7] = {5, 10, 50, 100, 200, 500, 1000};
        return noteIndex >= 0 && noteIndex < 7 ? kValues[noteIndex] : 0;
    }
    std::uint32_t GetPaybackAmount() override { return 0; }
    std::int32_t GetTotalAmount() override { return 0; }
    std::int32_t QueryCashUnit() override { return 0; }
    std::string GetVersion() override { return {}; }
    bool IsDisconnected() override { return true; }
};

// Commands return only false here; the reason is kept in m_result, where GetCommandResult finds it
// until the next command overwrites it.
class AbsentBNA_F56 final : public IBNA_F56 {
public:
    bool Start(std::int32_t, std::uint32_t, std::uint8_t, std::uint8_t, std::uint8_t) override { return false; }
    void SetPeriph(IRororoduzDriverOwner*) override {}
    bool SendInit() override { return Fail(1); }
    // Records the same kind as SendInit, so the result does not tell the two apart. The cassette
    // records are not read.
    bool SendInitWithCassettes(const CassetteInitRecord*) override { return Fail(1); }
    bool SendBillCount(int, int, int, int, int, int) override { return Fail(2); }
    bool SendEjectBack() override {
        // Marks the failure apart from the command result, so IsEjectBackFailed stays true through
        // later commands until SetReady is called with 0.
        m_ejectBackFailed = 1;
        return Fail(5);
    }
    // Both calls fail and their returns are dropped. The order decides what remains: kind 2 from
    // the bill count is overwritten by kind 1 from the init.
    void Reinitialize() override {
        SendBillCount(0, 0, 0, 0, 0, 0);
        SendInit();
    }
    // Copies the result, so a later command does not change what the caller holds; reading it does
    // not clear it.
    void GetCommandResult(F56CommandResult* out) override {
        if (out) *out = m_result;
    }
    // The cassette index is ignored. Each output is checked by itself, so a caller may pass null
    // for those it does not need.
    void GetCassetteDenominations(int, std::uint8_t* a, std::uint8_t* b, std::uint8_t* c, std::uint8_t* d) override {
        for (std::uint8_t* p : {a, b, c, d}) {
            if (p) *p = 0;
        }
    }
    std::uint8_t GetPollResult() override { return 0; }
    bool IsConnected() override { return false; }
    bool IsDisconnected() override { return true; }
    bool IsMediaInPool() override { return false; }
    // Sets the mark as well as clearing it: any value but 0 makes IsEjectBackFailed true.
    void SetReady(std::uint8_t ejectBackFailed) override { m_ejectBackFailed = ejectBackFailed; }
    bool IsEjectBackFailed() override { return m_ejectBackFailed != 0; }
    bool StartFirmwareDownload(const std::uint8_t*) override { return false; }
    std::int32_t GetDownloadProgress() override { return 0; }
    std::string GetVersion() override { return "0.0"; }

private:
    // Starts from a fresh result so that nothing of an earlier command remains, then returns false
    // for the caller to pass on. SendBillCount, for example, leaves kind 2 with
    // F56_ERROR_NO_ANSWER.
    bool Fail(std::uint32_t kind) {
        m_result = F56CommandResult{};
        m_result.kind = kind;
        m_result.errorCode = F56_ERROR_NO_ANSWER;
        return false;
    }
    F56CommandResult m_result;
    std::uint8_t m_ejectBackFailed = 0;
};

// Tag commands return Disconnected with no answer part, so there is never tag data to read.
class AbsentTagControl final : public ITagControl {
public:
    bool Start(std::int32_t, std::int32_t) override { return false; }
    bool CheckConnection() override { return false; }
    bool IsDisconnected() override { return true; }
    int SetSuperviseHoppers(int) override { return 1; }
    TagCommandOutcome SendReadTag(int, bool) override { return {EDriverStatus::Disconnected, std::nullopt}; }
    // The data pointer and length are not looked at, so the caller's buffer is neither read nor
    // kept.
    TagCommandOutcome SendWriteTag(int, const std::uint8_t*, int) override {
        return {EDriverStatus::Disconnected, std::nullopt};
    }
};

// The absence shows as false from Start and CheckConnection, and as Disconnected from a dispense
// request; no item is counted as given out.
class AbsentHopperDispenser final : public IHopperDispenser {
public:
    bool Start(std::int32_t, std::int32_t) override { return false; }
    bool CheckConnection() override { return false; }
    TagCommandOutcome SendDistributeItem(int, std::uint8_t) override {
        return {EDriverStatus::Disconnected, std::nullopt};
    }
};

}  // namespace

// The caller owns the new driver. The response interface is unused, so it need not outlive it.
std::unique_ptr<IESM2500> IRororoduzDriverFactory::CreateESM2500(ICHSResp*) {
    return std::make_unique<AbsentESM2500>();
}

std::unique_ptr<IBNA6> IRororoduzDriverFactory::CreateBNA6() { return std::make_unique<AbsentBNA6>(); }

// Each call gives a separate object with its eject-back mark at 0; a failure marked on one driver
// does not show on another.
std::unique_ptr<IBNA_F56> IRororoduzDriverFactory::CreateBNA_F56(IBNDispenserResp*) {
    return std::make_unique<AbsentBNA_F56>();
}

std::unique_ptr<ITagControl> IRororoduzDriverFactory::CreateTagControl(ITagResp*) {
    return std::make_unique<AbsentTagControl>();
}

// Takes no response interface: the outcome of a dispense is returned by the call itself.
std::unique_ptr<IHopperDispenser> IRororoduzDriverFactory::CreateHopperDispenser() {
    return std::make_unique<AbsentHopperDispenser>();
}
