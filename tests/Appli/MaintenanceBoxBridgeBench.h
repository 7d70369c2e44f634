/*
 * Ties one maintenance automaton to in-memory fakes held by a single struct, so that a test feeds
 * it events and then reads back what the fakes recorded. The constructor writes the settings file
 * and fills the links and ports with pointers to the struct's own members; Make() builds an
 * automaton on them. Two automata made one after the other therefore share the counters, the cash
 * calls and the clock, which is how a restart is played. The free functions build the box and tag
 * events. The struct must outlive each automaton it makes.
 */
#pragma once
// A maintenance bridge on fakes for the hopper-action, tag and box-event
// tests: the cash service, alarms, counters, central proxy and mode manager
// in memory, the clock set by the test, a stand-in signer.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Appli/src/maintenance/boxes/CMaintenanceAutomaton_specific.h"
#include "Appli/src/maintenance/boxes/HopperConfirmation.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CContextFile.h"
#include "SaleTestSupport.h"
#include "tests/support/FakeBoxCash.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/RecordingAlarms.h"
#include "tests/support/RecordingCentralProxy.h"
#include "tests/support/TestRoot.h"

namespace boxbench {

// Alarm() looks under this owner, the same one the bridge gets in links.ownerId; a test that sets
// an alarm itself must use it too.
constexpr int kOwner = 27;
// 2010-01-01 01:00:00 UTC.
constexpr std::int64_t kNow = 1262307600;

// Byte 15 is a fold of the others; fails on request.
class FoldSigner : public ITagSigner {
public:
    // The fold starts from 0x5A, so a tag of sixteen zero bytes folds to 0x5A and fails CheckTag.
    static std::uint8_t Fold(const std::uint8_t* tag) {
        std::uint8_t stamp = 0x5A;
        for (int i = 0; i < 15; ++i) stamp = static_cast<std::uint8_t>(stamp ^ tag[i]);
        return stamp;
    }
    // The attempt is counted even when signing is refused, and byte 15 is then left as it was.
    bool SignTag(std::uint8_t* tag) override {
        ++signs;
        if (!signOk) return false;
        tag[15] = Fold(tag);
        return true;
    }
    bool CheckTag(const std::uint8_t* tag) override { return tag[15] == Fold(tag); }
    bool signOk = true;
    int signs = 0;
};

// Fields a test does not set stay zero, among them the item type, item number and report amount.
inline RororoduzHopperInfo Box(int box, std::uint32_t serial) {
    RororoduzHopperInfo record{};
    record.boxId = box;
    record.serialNumber = serial;
    return record;
}

// Box events are built as AUTO_EVENT, while the tag results below are RETURN_EVENT.
inline CKIVEvent BoxEvent(std::int16_t userType, const RororoduzHopperInfo& record) {
    CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    (void)event.AddData(RORORODUZ_EVT_TAG_HOPPER_INFO, &record, sizeof record);
    return event;
}
inline CKIVEvent Inserted(const RororoduzHopperInfo& record) {
    return BoxEvent(RORORODUZ_EVT_USERTYPE_HOPPER_INSERTION, record);
}
inline CKIVEvent Extracted(const RororoduzHopperInfo& record) {
    return BoxEvent(RORORODUZ_EVT_USERTYPE_HOPPER_EXTRACTION, record);
}

// A tag read result; no tag bytes when `tag` is null.
inline CKIVEvent TagRead(bool ok, const ContainerTag* tag, std::int16_t userType = RORORODUZ_EVT_USERTYPE_READ_TAG) {
    CKIVEvent event(RORORODUZ_COMP, RETURN_EVENT);
    event.SetUserType(userType);
    event.SetStatus(ok ? 1 : 0);
    // The status and the bytes are independent: a good read without bytes and a failed read with
    // bytes can both be built.
    if (tag != nullptr) (void)event.AddData(RORORODUZ_EVT_TAG_TAG_DATA, tag->bytes.data(), ContainerTag::kSize);
    return event;
}
inline CKIVEvent TagWritten(bool ok) {
    CKIVEvent event(RORORODUZ_COMP, RETURN_EVENT);
    event.SetUserType(RORORODUZ_EVT_USERTYPE_WRITE_TAG);
    event.SetStatus(ok ? 1 : 0);
    return event;
}

// Not to be copied or moved: the links, the ports and the lambdas would still point into the first
// object.
struct Bench {
    // `management`: the lines of "RORORODUZ_MANAGEMENT"; `general`: more lines of "GeneralConfig".
    explicit Bench(const std::string& management, const std::string& general = "") {
        // Each line in `general` needs its own newline, or the next section header would be joined
        // to it.
        root.WriteFile("Data/Parameters/Maintenance.ini",
                       "[GeneralConfig]\n" + general + "[RORORODUZ_MANAGEMENT]\n" + management);
        (void)CContextFile::SetNormalPath("..\\Data\\Context");
        (void)CContextFile::SetBackupPath("D:\\KIV\\Data");
        mode.stationId = 7;
        mode.logicalId = 3;
        mode.mode = 1;
        links.ownerId = kOwner;
        links.trace = &trace;
        links.hopperConfirmation = &confirmation;
        // Every equipment slot points to the one equipmentType, which OwnTag() also writes as the
        // tag's origin.
        for (auto& type : links.equipmentTypes) type = &equipmentType;
        links.tagTestDone = &tagTestDone;
        links.tagTestSuccess = &tagTestSuccess;
        links.tagTestData = &tagTestData;
        ports.cash = &cash;
        ports.alarms = &alarms;
        // The clock is read on each call, so a test may change `now` after Make().
        ports.now = [this] { return now; };
        // Posted events are only collected; a test that wants one treated has to forward it
        // itself.
        ports.post = [this](const CKIVEvent& event) { posted.push_back(event); };
        ports.signer = &signer;
        ports.pause = [](int) {};
    }
    std::unique_ptr<CMaintenanceAutomaton_specific> Make() {
        return std::make_unique<CMaintenanceAutomaton_specific>(links, nullptr, &proxy, &counters, ports);
    }
    // A tag of this machine, signed.
    ContainerTag OwnTag(std::int32_t amount = 100, int coinType = 0) {
        // Goes through the bench's signer: each call adds one to signer.signs, and with signOk
        // false the tag comes back unsigned.
        ContainerTag tag;
        // The coin type sits above the low three bits: type 2 gives 16, combined with the
        // container kind.
        tag.bytes[0] = static_cast<std::uint8_t>(coinType << 3 | ContainerTag::kCoinHopper);
        tag.SetOrigin(equipmentType, mode.stationId, mode.logicalId);
        (void)tag.SetAmount(amount);
        // Dated one day before the bench clock. Signing comes last because the fold covers bytes 0
        // to 14; changing one of them afterwards breaks the check.
        tag.SetDateTime(static_cast<std::uint32_t>(now - 86400));
        (void)signer.SignTag(tag.bytes.data());
        return tag;
    }
    std::int32_t Alarm(int alarm) { return alarms.Get(kOwner, alarm); }
    // A hopper waits for the agent: a resting agent is taken to its confirmation.
    bool HopperWaits() const { return confirmation.OnRest(STATE_MAINTENANCE_PERIPH_STATE).Moves(); }
    bool Traced(const std::string& part) const {
        for (const auto& [level, text] : trace.lines)
            if (text.find(part) != std::string::npos) return true;
        return false;
    }
    int Calls(const std::string& prefix) const {
        int count = 0;
        // Counts calls that start with the prefix, so "TillExtraction 1" would also match box 11;
        // add the next field or a space to tell them apart.
        for (const std::string& call : cash.Calls()) count += call.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }
    std::vector<std::string> CallsStarting(const std::string& prefix) const {
        std::vector<std::string> calls;
        for (const std::string& call : cash.Calls())
            if (call.rfind(prefix, 0) == 0) calls.push_back(call);
        return calls;
    }

    testsupport::TestRoot root;
    testsupport::FakeModeAccess mode;
    testsupport::RecordingAlarms alarms;
    testsupport::FakeBoxCash cash;
    testsupport::RecordingCentralProxy proxy;
    saletest::FakeCounters counters;
    saletest::TraceRecorder trace;
    FoldSigner signer;
    MaintenanceBridgeLinks links;
    MaintenanceBridgePorts ports;
    std::int32_t equipmentType = 1;
    HopperConfirmation confirmation;
    std::uint8_t tagTestDone = 0;
    std::uint8_t tagTestSuccess = 0;
    std::array<std::uint8_t, 16> tagTestData{};
    std::int64_t now = kNow;
    std::vector<CKIVEvent> posted;
};

}  // namespace boxbench
