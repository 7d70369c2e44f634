/*
 * Answers from public members that a test sets directly, and notes commands and changes, with
 * their arguments, through Record. Plain queries such as GetHopperInformation, GetMoneyFacialValue
 * and the door and simulation getters leave no entry. The fake has no lock of its own around its
 * members, so set them while nothing else is calling.
 */
#pragma once
// The cash service as the maintenance bridge sees it, for tests: box records,
// doors and tag commands in memory; each call is recorded by its name.
#include <array>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "Services/cash/IMaintenanceBoxCash.h"
#include "tests/support/ApplicationNeighbourFakes.h"

namespace testsupport {

class FakeBoxCash : public CallRecorder, public IMaintenanceBoxCash {
public:
    int ReadTag(int boxId, std::int16_t readKind) override {
        Record("ReadTag " + std::to_string(boxId) + " " + std::to_string(readKind));
        return readAnswer;
    }
    int WriteTag(int boxId, const void* data, std::uint32_t length) override {
        Record("WriteTag " + std::to_string(boxId));
        // Just a block of exactly 16 bytes is copied; with another length, written keeps its old
        // content, yet the call is still recorded and writeAnswer returned.
        if (length == written.size()) std::memcpy(written.data(), data, length);
        return writeAnswer;
    }
    int GetHopperInformation(RororoduzHopperInfo* record, int boxId) override {
        // operator[] adds a value-initialised record for an unknown box, so the answer is 0 even
        // for a box the test never set.
        if (record != nullptr) *record = boxes[boxId];
        return 0;
    }
    int PutIntoService(int boxId, std::int32_t serial, std::uint32_t contentType, std::uint32_t count) override {
        Record("PutIntoService " + std::to_string(boxId) + " " + std::to_string(serial) + " " +
               std::to_string(contentType) + " " + std::to_string(count));
        return putAnswer;
    }
    void SetHopperExtractionState(int boxId, bool extracted, bool automatic) override {
        // For box 3, extracted and not automatic, the entry reads "SetHopperExtractionState 3 1
        // 0"; boxes is left as it was.
        Record("SetHopperExtractionState " + std::to_string(boxId) + " " + (extracted ? "1" : "0") + " " +
               (automatic ? "1" : "0"));
    }
    void SetHopperAutoInsertion(int boxId, bool automatic) override {
        Record("SetHopperAutoInsertion " + std::to_string(boxId) + " " + (automatic ? "1" : "0"));
        boxes[boxId].autoInsertion = automatic ? 1 : 0;
    }
    int RefreshHopperInformation() override {
        Record("RefreshHopperInformation");
        return 0;
    }
    void UpdateBoxExchangeCounters(const RororoduzHopperInfo& record, std::int16_t userType) override {
        // The entry starts with TillExtraction, not with the method's name: box 4 and user type 2
        // give "TillExtraction 4 2".
        Record("TillExtraction " + std::to_string(record.boxId) + " " + std::to_string(userType));
    }
    void UpdateFacialValuesAuditRegister() override { Record("UpdateFacialValuesAuditRegister"); }
    int GetMoneyFacialValue(std::uint32_t kind, std::uint32_t index, std::uint32_t* value) override {
        const auto found = facialValues.find({kind, index});
        // *value stays untouched on this path, so the caller must look at the 5 first.
        if (found == facialValues.end()) return 5;
        *value = found->second;
        return 0;
    }
    int GetDoorsState(std::uint8_t* buffer, std::size_t count) const override {
        // At most 12 doors can be asked for; a larger count gives 1 and leaves the buffer alone.
        if (count > 12) return 1;
        for (std::size_t i = 0; i < count; ++i) buffer[i] = 0;
        if (count > 0) buffer[0] = doorOpen ? 1 : 0;
        return 0;
    }
    std::time_t GetDoorClosedTime() const override { return doorClosedTime; }
    bool IsSimulationMode() const override { return simulation; }
    int CHS_SingleFunc_ReInit() override {
        Record("CHS_SingleFunc_ReInit");
        return 0;
    }

    std::map<int, RororoduzHopperInfo> boxes;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> facialValues;
    std::array<std::uint8_t, 16> written{};
    bool doorOpen = true;
    std::time_t doorClosedTime = 0;
    bool simulation = false;
    int readAnswer = 0;
    int writeAnswer = 0;
    int putAnswer = 0;
};

}  // namespace testsupport
