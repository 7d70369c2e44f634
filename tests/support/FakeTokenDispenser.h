/*
 * Plays the dispenser for code under test without hardware. The calls a test follows append their
 * name, with any arguments, to one shared list and answer 0 or a result set beforehand. The other
 * overrides answer a fixed 0 or null without a trace, apart from the trash counter and the two
 * flags a test can set. No call changes a later answer, since the fake keeps no card state of its
 * own.
 */
#pragma once
// A token dispenser that records the prepare, polling and token-box calls
// the application layer makes and answers them with settable results.
#include <string>
#include <vector>

#include "Services/framework/IDispenser.h"

namespace testsupport {

class FakeTokenDispenser : public IDispenser {
public:
    // One list for all recording methods, so a test can check the order between different calls.
    std::vector<std::string> calls;
    int prepareResult = 0;
    int ejectResult = 0;
    int distributeResult = 0;
    int keepResult = 0;
    bool simulation = false;

    int PrepareCard(std::int32_t mediaType) override {
        // Logged even when prepareResult is a failure; cardPrepared stays as the test left it.
        calls.push_back("PrepareCard " + std::to_string(mediaType));
        return prepareResult;
    }
    int StartTDPolling() override {
        calls.push_back("StartTDPolling");
        return 0;
    }
    int StopTDPolling() override {
        calls.push_back("StopTDPolling");
        return 0;
    }
    int RwEjectMedia() override {
        calls.push_back("RwEjectMedia");
        return ejectResult;
    }
    bool IsSimulationMode() override { return simulation; }

    int AcceptExtraction() override { return 0; }
    int DenyExtraction() override { return 0; }
    int TestDispenser(const DispenserTestRequest*) override { return 0; }
    int DistributeMedia(std::int32_t quantity, std::int32_t type, std::int32_t destination) override {
        // Arguments follow the name in declaration order: quantity 2, type 1, destination 3 gives
        // "DistributeMedia 2 1 3".
        calls.push_back("DistributeMedia " + std::to_string(quantity) + " " + std::to_string(type) + " " +
                        std::to_string(destination));
        return distributeResult;
    }
    int FillHopper(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { return 0; }
    int TestFunction(std::int32_t, const void*, std::int32_t) override { return 0; }
    int RwDetect(std::int32_t) override { return 0; }
    int RwAbortDetection() override { return 0; }
    int RwKeepCard() override {
        calls.push_back("RwKeepCard");
        return keepResult;
    }
    int RaiseCSCAlarm() override {
        calls.push_back("RaiseCSCAlarm");
        return 0;
    }
    // Answers 0 but leaves the buffer untouched, so the caller sees its own earlier bytes.
    int RwReadBlock(std::uint8_t*, std::int32_t, std::int32_t) override { return 0; }
    int RwWriteBlock(const std::uint8_t*, std::int32_t, std::int32_t) override { return 0; }
    int RwIsCardPresent() override { return 0; }
    ICmdReaderWriter* GetReaderWriter() override { return nullptr; }
    int PrintText(std::u16string, std::int32_t, std::int32_t) override { return 0; }
    int DrawImage(std::u16string, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { return 0; }
    int StartSupervision() override { return 0; }
    int StopSupervision() override { return 0; }
    int SmartIso(std::uint32_t, std::uint16_t, const std::uint8_t*, std::uint16_t*, std::uint8_t*) override {
        return 0;
    }
    int TicketPurchasing(std::int32_t, const std::uint8_t*, std::int32_t, const std::uint8_t*, std::int32_t,
                         std::u16string, std::int32_t, std::int32_t) override {
        return 0;
    }
    int Dump(std::int32_t, std::int32_t, std::int32_t) override { return 0; }
    int CancelAsyncCommand(std::int32_t) override { return 0; }
    int ReplaceDispenser() override { return 0; }
    int ResetRetainedCounters() override { return 0; }
    int SetHopperContent(bool, std::int32_t, std::int32_t) override { return 0; }
    bool IsCardPrepared() override { return cardPrepared; }
    // Counted instead of logged, so its place among the entries of calls is not known;
    // cardPrepared is not cleared.
    int TrashCard() override {
        ++cardsTrashed;
        return 0;
    }
    bool cardPrepared = false;
    int cardsTrashed = 0;
    int RwDropToCustomer() override { return 0; }
    int DumpAll() override { return 0; }
};

}  // namespace testsupport
