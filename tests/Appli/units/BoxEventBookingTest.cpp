// The boxes' events through their ports: the extraction flags by the door,
// the receipts of the boxes put in and of a box taken out with the door open
// (with its record and the bridge's tag), the booking's checkout step held
// while the token actions are open, and the receipts and reports of the
// recyclers a dump emptied.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/devices/BoxEventBooking.h"
#include "Appli/src/maintenance/devices/DeviceSession.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/RororoduzEvents.h"
#include "Services/Inta/CashPayloads.h"
#include "Services/maintenancereceipt/CDumpMoreStatus.h"

namespace {

using Strings = std::vector<std::string>;

// Test double for the bridge. It answers the hopper and tag queries with fixed values and keeps
// each dump report as text, so a test can compare what was reported and in which order.
class BookingBridge : public CNullMaintenanceBridge {
public:
    int GetHopperActionState(int) override { return 1; }
    // The whole entry is filled with 0xAB, so the extraction test can recognise the bridge's tag
    // by looking at a single byte of what was attached to the event.
    int GetBoxEntry(int, MaintenanceBoxEntry& entry) override {
        entry.fill(0xAB);
        return 0;
    }
    // A report reads as recycler, colon, amount: 12 dumped from recycler 0 becomes "0:12".
    int ReportEvent111(int recycler, std::int32_t dumped) override {
        reports.push_back(std::to_string(recycler) + ":" + std::to_string(dumped));
        return 0;
    }
    Strings reports;
};

class BookingCounters : public IMaintenanceCounter {
public:
    int SetValue(int, std::int32_t, bool) override { return kOk; }
    // Of the setters only this one keeps its value. A booking made through SetValue, Add or Add64
    // would succeed without leaving a trace in the map.
    int SetValue64(int index, std::int64_t value, bool) override {
        values[index] = value;
        return kOk;
    }
    int GetValue(int, std::int32_t& value) const override {
        value = 0;
        return kOk;
    }
    int GetValue64(int, std::int64_t& value) const override {
        value = 0;
        return kOk;
    }
    int Add(int, std::int32_t, bool) override { return kOk; }
    int Add64(int, std::int64_t, bool) override { return kOk; }
    void UpdateDurationCounters() override {}
    std::map<int, std::int64_t> values;
};

// One object plays the cash, receipts, host and trace ports. Calls made through different ports
// therefore land in a single list, which lets a test check their order across ports, for example a
// receipt before the checkout step.
class BookingSides : public IBoxEventCash, public IBoxEventReceipts, public IBoxEventHost, public IAutomatonTrace {
public:
    bool HasCash() override { return cash; }
    bool DoorOpen() override { return doorOpen; }
    // The prefix records the last argument: "auto" when it is true, "flag" when it is false. The
    // middle argument is dropped, so no test here checks it.
    void SetHopperExtractionState(int box, bool, bool automatic) override {
        calls.push_back((automatic ? "auto " : "flag ") + std::to_string(box));
    }

    bool HasPrinter() override { return printer; }
    void AddCashBoxAction(const CKIVEvent& event) override {
        calls.push_back("action " + std::to_string(event.GetUserType()));
    }
    // The event is copied into the list, so the data attached to it can still be read after Book
    // has returned.
    int StartWithExtraction(const CKIVEvent& extraction) override {
        extractions.push_back(extraction);
        calls.push_back("extraction receipt");
        return 0;
    }
    void StartWithDump(const DumpMoreValues& values) override {
        dumps.push_back(values);
        calls.push_back("dump receipt " + std::to_string(values.recycler));
    }
    void Print() override { calls.push_back("print"); }

    IMaintenanceBridge* Bridge() override { return &bridge; }
    bool CashBoxReceipts() override { return receipts; }
    bool CheckoutRunning() override { return checkout; }
    // 77 is a result nothing else here returns, so a test that gets it from Book knows the
    // checkout's own answer was handed back.
    int StartNextCheckout(int step) override {
        calls.push_back("checkout " + std::to_string(step));
        return 77;
    }
    // Stores 0 and 2 are marked, the same two recyclers that the dump test gives an amount.
    std::array<int, 8> MarkedStores() override { return {1, 0, 1, 0, 0, 0, 0, 0}; }

    void Line(int, const std::string& text) override { lines.push_back(text); }

    bool cash = true;
    bool doorOpen = true;
    bool printer = true;
    bool receipts = true;
    bool checkout = false;
    ::BookingBridge bridge;
    BookingCounters counters;
    Strings calls;
    Strings lines;
    std::vector<CKIVEvent> extractions;
    std::vector<DumpMoreValues> dumps;
};

// The clock port returns this fixed time, so the booked value can be compared exactly.
constexpr std::int64_t kBookingTime = 1709593689;

// The ports hold plain pointers into the world's own members. The sides and the session are
// declared before the booking, so they are built first and destroyed last, and the pointers stay
// valid for the booking's whole life. Keep that order when adding members.
struct BookingWorld {
    BookingWorld() {
        BoxEventBookingPorts ports;
        ports.cash = &sides;
        ports.receipts = &sides;
        ports.host = &sides;
        // The token actions port is a DeviceSession rather than a fake, so a test opens the token
        // actions by setting them on the session.
        ports.tokenActions = &session;
        ports.counters = &sides.counters;
        ports.trace = &sides;
        ports.now = [] { return kBookingTime; };
        booking = std::make_unique<BoxEventBooking>(ports);
    }
    BookingSides sides;
    DeviceSession session;
    std::unique_ptr<BoxEventBooking> booking;
};

// The box number goes into the first four bytes and the rest stays zero, so two records for the
// same box compare equal.
MaintenanceBoxRecord BoxRecord(std::int32_t box) {
    MaintenanceBoxRecord record{};
    std::memcpy(record.data(), &box, sizeof box);
    return record;
}

// The event carries only its component, event and user type. A test that needs data in it adds the
// data itself.
CKIVEvent BookingEvent(std::int16_t userType) {
    CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    return event;
}

TEST(BoxEventBookingTest, TheExtractionFlagsFollowTheDoor) {
    BookingWorld w;
    w.booking->SetExtractionFlags(11);
    w.booking->SetExtractionFlags(15);
    // With the door open, box 11 gets its own flag and nothing else. Box 15 adds no call; the
    // closed door case below covers boxes 0 to 14 only.
    EXPECT_EQ(w.sides.calls, Strings{"flag 11"});

    w.sides.calls.clear();
    w.sides.doorOpen = false;
    w.booking->SetExtractionFlags(11);
    // With the door closed, one request for box 11 flags fourteen boxes automatically: 0 to 14 in
    // rising order, leaving out box 1.
    Strings everyButTheCoinBox;
    for (int box = 0; box < 15; ++box)
        if (box != 1) everyButTheCoinBox.push_back("auto " + std::to_string(box));
    EXPECT_EQ(w.sides.calls, everyButTheCoinBox);

    w.sides.calls.clear();
    // The door is still closed here, so the empty list shows that a missing cash service stops the
    // automatic flags too.
    w.sides.cash = false;
    w.booking->SetExtractionFlags(11);
    EXPECT_TRUE(w.sides.calls.empty());
}

TEST(BoxEventBookingTest, ABoxPutInPrintsItsReceipt) {
    struct Case {
        std::int32_t box;
        bool receipts;
        bool somethingToPrint;
        Strings calls;
    };
    const std::string action = "action " + std::to_string(RORORODUZ_EVT_USERTYPE_HOPPER_INSERTION);
    // Box 5 prints although nothing was waiting, because its action was added first. Box 10 has
    // the receipts switched off and prints without an action, and box 2 prints what was already
    // waiting, also without one. Boxes 4 and 0 print nothing, box 0 even with something waiting.
    const Case cases[] = {
        {5, true, false, {action, "print"}},
        {10, false, false, {"print"}},
        {2, true, true, {"print"}},
        {4, true, false, {}},
        {0, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.box << c.receipts << c.somethingToPrint);
        // A new world for each case keeps the calls of one box out of the next comparison.
        BookingWorld w;
        w.sides.receipts = c.receipts;
        EXPECT_EQ(w.booking->Book(BookingEvent(RORORODUZ_EVT_USERTYPE_HOPPER_INSERTION), BoxRecord(c.box),
                                  c.somethingToPrint),
                  0);
        EXPECT_EQ(w.sides.calls, c.calls);
        // Putting a box in must leave the 64-bit counters alone; a booked time belongs to taking a
        // box out.
        EXPECT_TRUE(w.sides.counters.values.empty());
    }
}

TEST(BoxEventBookingTest, ABoxTakenOutIsPrintedWithItsTagAndBookedAndItsCheckoutStepWaitsForTheTokenActions) {
    BookingWorld w;
    w.sides.checkout = true;
    const CKIVEvent extraction = BookingEvent(RORORODUZ_EVT_USERTYPE_HOPPER_EXTRACTION);
    // The door is open by default and the checkout is running, so all three steps happen: the
    // extraction receipt, the print, then checkout step 5, whose 77 becomes the result.
    EXPECT_EQ(w.booking->Book(extraction, BoxRecord(0), true), 77);
    EXPECT_EQ(w.sides.calls, (Strings{"extraction receipt", "print", "checkout 5"}));
    ASSERT_EQ(w.sides.extractions.size(), 1U);
    MaintenanceBoxRecord record{};
    MaintenanceBoxEntry tag{};
    // The record and the tag both travel inside the event given to the receipt. The asserts stop
    // the test if either is absent, as the comparisons below would then read zeroed buffers.
    ASSERT_EQ(w.sides.extractions[0].GetData(RORORODUZ_EVT_TAG_HOPPER_INFO, record.data(), record.size()), 0);
    ASSERT_EQ(w.sides.extractions[0].GetData(RORORODUZ_EVT_TAG_TAG_DATA, tag.data(), tag.size()), 0);
    EXPECT_EQ(record, BoxRecord(0));
    // The tag buffer starts as zeros, so 0xAB in byte 15 can only come from the bridge's entry.
    EXPECT_EQ(tag[15], 0xAB);
    // Taking out box 0 stores the port's clock time in counter 1008.
    EXPECT_EQ(w.sides.counters.values.at(1008), kBookingTime);

    // The door closed: no receipt; the token actions open: the checkout waits.
    w.sides.calls.clear();
    // The checkout is still marked as running, so the 0 and the empty list below come from the
    // door and the token actions.
    w.sides.doorOpen = false;
    w.session.SetInTokenActions(true);
    EXPECT_EQ(w.booking->Book(extraction, BoxRecord(0), true), 0);
    EXPECT_TRUE(w.sides.calls.empty());
}

TEST(BoxEventBookingTest, EachRecyclerADumpEmptiedIsReportedAndPrinted) {
    BookingWorld w;
    cash::RororoduzDumpReport report;
    // Only recyclers 0 and 2 have an amount, and the expected lists below hold these two alone, in
    // rising order.
    report.collected[0] = 12;
    report.collected[2] = 3;
    CKIVEvent event = BookingEvent(RORORODUZ_EVT_USERTYPE_MOVEINTOBOX_REPORT);
    (void)event.AddData(RORORODUZ_EVT_TAG_MOVEINTOBOX_REPORT, &report, sizeof report);
    w.booking->OnDumpReport(event);
    EXPECT_EQ(w.sides.bridge.reports, (Strings{"0:12", "2:3"}));
    // Each receipt is printed before the next one is started, rather than both being prepared and
    // printed together.
    EXPECT_EQ(w.sides.calls, (Strings{"dump receipt 0", "print", "dump receipt 2", "print"}));
    ASSERT_EQ(w.sides.dumps.size(), 2U);
    // Index 1 is the second receipt, which belongs to recycler 2 and not to recycler 1.
    EXPECT_EQ(w.sides.dumps[1].counterIndex, 702);
    EXPECT_EQ(w.sides.dumps[1].dumpListValue, 1);

    // Without its report nothing is reported.
    w.sides.bridge.reports.clear();
    // This event has the right user type but no report attached. It has to be dropped with a trace
    // line, without reaching the bridge.
    w.booking->OnDumpReport(BookingEvent(RORORODUZ_EVT_USERTYPE_MOVEINTOBOX_REPORT));
    EXPECT_TRUE(w.sides.bridge.reports.empty());
    EXPECT_EQ(w.sides.lines.back(), "TreatAllRororoduzAll - MOVEINTOBOX_REPORT without its report, not used");
}

}  // namespace
