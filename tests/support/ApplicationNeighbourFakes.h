/*
 * Turns calls into lines of text, the method name followed by chosen arguments, and gives back
 * answers that a test puts in public fields. Each fake joins CallRecorder, which supplies the
 * component lifecycle and the guarded call list, with one interface that the code under test
 * calls. A test sets the answer fields, runs that code, then compares Calls() or Count() with the
 * exact text, so a changed format breaks those comparisons. Some fakes also keep a copy of the
 * last request for closer checks. Methods the fakes merely have to provide answer a fixed value
 * and leave no line.
 */
#pragma once
// Recording fakes of the components the application component calls, each
// behind the interface the application looks up.
#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "KivCore/IComponent.h"
#include "KivCore/IModePeripherals.h"
#include "mmi/IApplicationMmi.h"
#include "Services/addvalue/IApplicationAddValue.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/cscreader/IApplicationReader.h"
#include "Services/Inta/ICmdAddValue.h"
#include "Services/receiptprinter/IApplicationReceiptPrinter.h"
#include "TicketProcessing/ITicketProcessing.h"

namespace testsupport {

// A component that keeps the names of the calls it received.
class CallRecorder : public IComponent {
public:
    // Lifecycle calls and events succeed without being recorded, so they do not disturb the
    // expected call lists.
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }

    // Returns a copy made under the lock, so a test can go through it while another thread is
    // still recording.
    std::vector<std::string> Calls() const {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    // Compares the whole text, arguments included: after ResetAR(true), "ResetAR 1" counts 1 and
    // "ResetAR" counts 0. It works on the copy from Calls(), so the lock is not held while
    // counting.
    int Count(const std::string& name) const {
        int count = 0;
        for (const std::string& call : Calls()) count += call == name ? 1 : 0;
        return count;
    }

protected:
    void Record(std::string call) {
        std::lock_guard lock(m_lock);
        m_calls.push_back(std::move(call));
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
};

// Answers kQueued for the card operations unless beginAnswer says otherwise for BeginTransaction.
// The CSC variants, EndTransaction and Analysis are not recorded, so a test cannot see them in
// Calls().
class FakeTicketProcessing : public CallRecorder, public ITicketProcessing {
public:
    // The request is read at once and must not be null. Reader 2 with test mode 0 gives
    // "BeginTransaction 2 0".
    std::uint16_t BeginTransaction(const BeginRequest* request) override {
        Record("BeginTransaction " + std::to_string(request->reader) + " " + std::to_string(request->testMode));
        Keep(lastBegin, request);
        return beginAnswer.load();
    }
    std::uint16_t EndTransaction() override { return kQueued; }
    std::uint16_t Analysis(const std::int32_t*) override { return kQueued; }
    std::uint16_t GetCardInformation(const CardRequest* request) override {
        Record("GetCardInformation " + std::to_string(request->reader) + " " + std::to_string(request->flag));
        Keep(lastCardInformation, request);
        return kQueued;
    }
    std::uint16_t GetCSCCardInformation(const CardRequest*) override { return kQueued; }
    std::uint16_t AddContract(const CardRequest* request, bool flag) override {
        Record("AddContract " + std::to_string(request->reader) + " " + std::to_string(flag ? 1 : 0));
        return kQueued;
    }
    std::uint16_t AddCSCContract(const CardRequest*, bool) override { return kQueued; }
    // Of the request, the fare product alone goes into the text.
    std::uint16_t CreateCard(const CreateCardRequest* request) override {
        Record("CreateCard " + std::to_string(request->fareProduct));
        return kQueued;
    }
    std::uint16_t CreateCSCCard(const CreateCardRequest*) override { return kQueued; }
    int CheckCardInBlockList(std::uint32_t) override { return 0; }
    // Replaces the caller's list with saleable, which is empty until a test fills it.
    // GetSpecialTicketList, by contrast, leaves the caller's list as it was.
    void GetSaleableTokens(std::vector<std::int32_t>& tokens) override { tokens = saleable; }
    void GetSpecialTicketList(std::vector<SpecialTicket>&) override {}
    // Gives the same fare for any destination and product; the text shows which pair was asked
    // for, as in "GetFareBetweenStation 12 3".
    std::int32_t GetFareBetweenStation(std::uint16_t destination, std::uint16_t product) override {
        Record("GetFareBetweenStation " + std::to_string(destination) + " " + std::to_string(product));
        return fare;
    }
    // Leaves the rate unwritten, so the caller keeps the value it had put there.
    void GetSingleJourneyDiscountRate(float*) override {}
    std::uint32_t GetCardSerialNumberLsb() override { return 0; }
    std::uint32_t GetCardSerialNumberMsb() override { return 0; }
    void SetCardSerialNumber(std::uint32_t, std::uint32_t) override {}
    std::uint16_t GetBlockListCode() override { return 0; }

    // Atomic, so a test can change the answer while another thread is calling BeginTransaction.
    std::atomic<std::uint16_t> beginAnswer{kQueued};
    std::vector<std::int32_t> saleable;
    std::int32_t fare = 0;
    // The bytes of the last inputs.
    std::vector<std::uint8_t> lastBegin;
    std::vector<std::uint8_t> lastCardInformation;

private:
    // Copies the request as raw bytes, padding included, and replaces the previous copy. The size
    // comes from the pointer's type, so a test can compare the bytes without this class knowing
    // the layout. Inside this template, Record is the request type and hides the recording method.
    template <class Record>
    void Keep(std::vector<std::uint8_t>& bytes, const Record* record) {
        std::lock_guard lock(m_bytesLock);
        const auto* first = reinterpret_cast<const std::uint8_t*>(record);
        bytes.assign(first, first + sizeof(Record));
    }
    std::mutex m_bytesLock;
};

class FakeApplicationMmi : public CallRecorder, public IApplicationMmi {
public:
    // Records how many actions there are, not which: three actions give "DisplayAction 3". The
    // flag is dropped.
    int DisplayAction(const std::list<int>& actions, bool) override {
        Record("DisplayAction " + std::to_string(actions.size()));
        return 0;
    }
    int DisplayHelpMessage(int, const std::list<int>&) override {
        Record("DisplayHelpMessage");
        return 0;
    }
    int ShowBasePanel() override {
        Record("ShowBasePanel");
        return 0;
    }
    int StopDisplayScrollingMessage() override {
        Record("StopDisplayScrollingMessage");
        return 0;
    }
    void StopSound() override { Record("StopSound"); }
    int SendMaintMsg(const MMIMaintMsg* record) override {
        // Copied before the call is recorded, so once the line shows in Calls() the message is in
        // place.
        lastMaintMsg = *record;
        Record("SendMaintMsg " + std::to_string(record->command));
        return 0;
    }
    int DisplayOutOfService(int reason, int value) override {
        Record("DisplayOutOfService " + std::to_string(reason) + " " + std::to_string(value));
        return 0;
    }
    // A null identifier is written as "-", as in "DisplayIdentification 2 -"; an empty one leaves
    // just the trailing space.
    int DisplayIdentification(int step, const char* identifier) override {
        Record("DisplayIdentification " + std::to_string(step) + " " + (identifier ? identifier : "-"));
        return 0;
    }
    MMIMaintMsg lastMaintMsg{};
};

class FakeApplicationCash : public CallRecorder, public IApplicationCash {
public:
    // More than 12 doors is refused with 1 and an untouched buffer. Otherwise each entry is 0,
    // except that the first follows doorOpen. A count of 0 succeeds and writes nothing. The method
    // is const and Record is not, so the query leaves no line.
    int GetDoorsState(std::uint8_t* buffer, std::size_t count) const override {
        if (count > 12) return 1;
        for (std::size_t i = 0; i < count; ++i) buffer[i] = 0;
        if (count > 0) buffer[0] = doorOpen ? 1 : 0;
        return 0;
    }
    int ResetAR(bool flag) override {
        Record(std::string("ResetAR ") + (flag ? "1" : "0"));
        return 0;
    }
    int BoxSecuDenyOpening(std::uint32_t door) override {
        Record("BoxSecuDenyOpening " + std::to_string(door));
        return denyAnswer;
    }
    int BoxSecuAcceptOpening(std::uint32_t door) override {
        Record("BoxSecuAcceptOpening " + std::to_string(door));
        return acceptAnswer;
    }
    bool IsBnaAvailable() const override { return bnaAvailable; }
    // The recorded name is shorter than the method's: tests look for "SetDisablePolling 1".
    void Rororoduz_SetDisablePolling(bool disabled) override {
        Record(std::string("SetDisablePolling ") + (disabled ? "1" : "0"));
    }
    int StartDIOSignal(std::uint32_t output, bool on) override {
        Record("StartDIOSignal " + std::to_string(output) + " " + (on ? "1" : "0"));
        return 0;
    }
    int RefreshHopperInformation() override {
        Record("RefreshHopperInformation");
        return 0;
    }
    // Flags are written as 1 or 0 in parameter order: box 4 extracted, not automatic, gives
    // "SetHopperExtractionState 4 1 0".
    void SetHopperExtractionState(int boxId, bool extracted, bool automatic) override {
        Record("SetHopperExtractionState " + std::to_string(boxId) + " " + (extracted ? "1" : "0") + " " +
               (automatic ? "1" : "0"));
    }
    int Hopper_AcceptExtraction(int boxId) override {
        Record("Hopper_AcceptExtraction " + std::to_string(boxId));
        return 0;
    }
    int Hopper_DenyExtraction(int boxId) override {
        Record("Hopper_DenyExtraction " + std::to_string(boxId));
        return 0;
    }
    int SetMaintenanceMode(bool on) override {
        Record(std::string("SetMaintenanceMode ") + (on ? "1" : "0"));
        return 0;
    }
    int SuperviseHoppers(bool on) override {
        Record(std::string("SuperviseHoppers ") + (on ? "1" : "0"));
        return 0;
    }
    void ClearHopperMap() override { Record("ClearHopperMap"); }
    // The defaults describe an undisturbed machine: door closed, bank note side available, and
    // both door answers 0.
    bool doorOpen = false;
    bool bnaAvailable = true;
    int denyAnswer = 0;
    int acceptAnswer = 0;
};

class FakeApplicationReader : public CallRecorder, public IApplicationReader {
public:
    int StartDetection() override {
        Record("StartDetection");
        return 0;
    }
};

class FakeApplicationAddValue : public CallRecorder, public IApplicationAddValue {
public:
    int EjectAddValueCard() override {
        Record("EjectAddValueCard");
        return 0;
    }
    void StartPollingAddValue() override { Record("StartPollingAddValue"); }
    void StopPollingAddValue() override { Record("StopPollingAddValue"); }
    // A null request is still recorded and answered; lastRequest then keeps its earlier content.
    int AddValue(const AddValueRequest* request) override {
        Record("AddValue");
        if (request != nullptr) lastRequest = *request;
        return addValueResult;
    }
    // The lines are kept in receiptLines, replacing the earlier ones, and do not appear in the
    // recorded text.
    void AddValueCommand5(const std::vector<std::string>& lines) override {
        Record("AddValueCommand5");
        receiptLines = lines;
    }

    int addValueResult = 0;
    AddValueRequest lastRequest{};
    std::vector<std::string> receiptLines;
};

class FakeApplicationReceiptPrinter : public CallRecorder, public IApplicationReceiptPrinter {
public:
    void SetReceiptLanguage(std::int32_t language) override {
        Record("SetReceiptLanguage " + std::to_string(language));
    }
};

class FakeLedBoard : public CallRecorder, public IModeLedBoard {
public:
    // Records the first message and the attribute. An empty list shows as -1, so attribute 0
    // without messages gives "DisplayLedMessageList -1 0"; further messages are not visible to the
    // test.
    std::int32_t DisplayLedMessageList(std::vector<std::int32_t> messages, std::int32_t attribute) override {
        Record("DisplayLedMessageList " + std::to_string(messages.empty() ? -1 : messages.front()) + " " +
               std::to_string(attribute));
        return answer;
    }
    std::int32_t answer = 0;
};

// Accepts the calls with 0 and records none of them, so Calls() stays empty.
class FakeServitudeService : public CallRecorder, public IModeServitude {
public:
    int IndicUseMode(int) override { return 0; }
    int IndicStartSoundSignal(int, std::int32_t, std::int32_t, std::int32_t) override { return 0; }
    int IndicStopSignal(int) override { return 0; }
};

}  // namespace testsupport
