// The token dump through its ports: the containers read from the counters
// and shown, the choice keyed and confirmed, the dump started, refused or
// cancelled, its end shown, and each dump booked by hopper with its receipt.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Appli/src/maintenance/containers/TokenDump.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "mmi/MMICodes.h"
#include "Services/maintenancereceipt/CTokenDumpAction.h"
#include "tests/Appli/units/ContainerTestWorld.h"

namespace {

// Runs TokenDump against one fake that serves five of its ports at once. Commands, shows, dumps,
// reports and receipts go as text into a single shared list, so a test checks their order across
// ports as well as their content. Each test begins the dump, feeds it screen answers or dispenser
// events and compares that list, clearing it between stages. Counter accesses, state changes and
// presence checks leave no entry there; counters and state are read from the fake's fields
// instead.
class FakeDumpWorld final : public ITokenDumpScreens,
                            public ITokenDumpDispenser,
                            public ITokenDumpBookings,
                            public ITokenDumpCounters,
                            public ITokenDumpHost {
public:
    void SendCommand(std::int32_t command, int function, std::initializer_list<std::int32_t> values,
                     const std::string& text) override {
        calls.push_back(containertest::CommandCall(command, function, values, text));
    }
    void ShowManagementMenu() override { calls.push_back("menu"); }
    void ShowDump(std::int32_t s1, std::int32_t q1, std::int32_t s2, std::int32_t q2, int step, int choice) override {
        calls.push_back("show " + std::to_string(s1) + " " + std::to_string(q1) + " " + std::to_string(s2) + " " +
                        std::to_string(q2) + " step " + std::to_string(step) + " choice " + std::to_string(choice));
    }
    void PostScreenEvent(std::int16_t code) override { calls.push_back("post " + std::to_string(code)); }
    void SendDumpEnd(bool done) override { calls.push_back(std::string("end ") + (done ? "done" : "not done")); }
    // Names are numbered by use, so the number in an expected command also tells how many files
    // were asked for before it: Begin takes TO_MMI_1, and the next command carries TO_MMI_2.
    std::optional<std::string> TemporaryFile() override {
        if (!files) return std::nullopt;
        return "TO_MMI_" + std::to_string(++fileCount);
    }
    bool Present() override { return dispenser; }
    bool DumpAll() override {
        calls.push_back("dump all");
        return accepted;
    }
    bool Dump(std::int32_t container) override {
        calls.push_back("dump " + std::to_string(container));
        return accepted;
    }
    bool CancelDump(std::int32_t container) override {
        calls.push_back("cancel " + std::to_string(container));
        return accepted;
    }
    void StartPolling() override { calls.push_back("polling"); }
    void RefreshHoppers() override { calls.push_back("hoppers refreshed"); }
    void ReportDump(int hopper, std::int32_t count, int& reference) override {
        calls.push_back("report " + std::to_string(hopper) + " " + std::to_string(count));
        // The reference is derived from the hopper, so a receipt reveals which report it took its
        // reference from: hopper 2 gives 42.
        reference = 40 + hopper;
    }
    void PrintDump(const TokenDumpValues& v) override {
        calls.push_back("receipt " + std::to_string(v.actionReference) + " hopper " + std::to_string(v.dumpingHopper) +
                        "/" + std::to_string(v.hopperNumber) + " asked " + std::to_string(v.requested[0]) + "," +
                        std::to_string(v.requested[1]) + " dumped " + std::to_string(v.dumped[0]) + "," +
                        std::to_string(v.dumped[1]));
    }
    std::optional<std::int32_t> Read(int index) override {
        const auto found = counters.find(index);
        // An absent counter reads as nothing rather than as zero, which is what lets a test tell
        // an unreadable field from an empty container.
        if (found == counters.end()) return std::nullopt;
        return found->second;
    }
    // An index not yet in the map starts from zero, so the booking counters need no setup.
    void Add(int index, std::int32_t delta) override { counters[index] += delta; }
    int State() override { return state; }
    void Enter(int next) override { state = next; }
    void RelaunchAgentTimer(int function) override { calls.push_back("timer " + std::to_string(function)); }
    void DisarmPassiveTimer() override { calls.push_back("passive off"); }

    std::vector<std::string> calls;
    // 144 and 145 supply the first figure shown for each container, 140 and 141 its quantity,
    // hence "show 11 300 22 400".
    std::map<int, std::int32_t> counters{{144, 11}, {145, 22}, {140, 300}, {141, 400}};
    bool dispenser = true;
    bool files = true;
    // One flag answers DumpAll, Dump and CancelDump alike, so clearing it refuses a cancel as well
    // as a start. The call is recorded either way.
    bool accepted = true;
    int fileCount = 0;
    int state = STATE_MAINTENANCE_TOKEN_MONEY_EMPTY_MENU;
};

MMIScreenEvent Key(const std::string& typed) {
    MMIScreenEvent screen;
    screen.code = MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD);
    screen.typed = typed;
    return screen;
}

MMIScreenEvent Answer(std::int16_t code) {
    MMIScreenEvent screen;
    screen.code = code;
    return screen;
}

CKIVEvent DumpEnd(std::int16_t userType, std::int32_t status, std::vector<std::int32_t> counts) {
    CKIVEvent event(CST_DISPENSER_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(status);
    // With no counts the event carries no data block at all, which is different from a block of
    // zeros.
    if (!counts.empty()) {
        // The length is in bytes: two counts make 8. EXPECT is needed here because the ASSERT
        // macros only compile in functions returning void.
        EXPECT_EQ(event.AddData(24, counts.data(), static_cast<std::uint16_t>(counts.size() * sizeof(std::int32_t))),
                  0);
    }
    return event;
}

class TokenDumpTest : public ::testing::Test {
protected:
    FakeDumpWorld world;
    // The ports are plain pointers to the fake, so it has to be declared before the dump, to be
    // built first and destroyed last. The sixth port stays null in these tests.
    TokenDump dump{TokenDumpPorts{&world, &world, &world, &world, &world, nullptr}};
    const CKIVEvent screenEvent{KIVMMI_COMP, AUTO_EVENT};
};

TEST_F(TokenDumpTest, TheEntryShowsBothContainersAndKeepsAFieldItCannotRead) {
    // These kept figures are what Begin falls back on. Counter 145 can be read, so 99 gives way to
    // 22; counter 141 is erased below, so 98 is still shown.
    dump.KeepContainer(2, 99, 98);
    world.counters.erase(141);
    ASSERT_TRUE(dump.Begin());
    EXPECT_EQ(world.state, STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER);
    EXPECT_EQ(world.calls,
              (std::vector<std::string>{"command 178 79 'TO_MMI_1'", "show 11 300 22 98 step 0 choice 1", "timer 79"}));
    EXPECT_EQ(dump.Containers()[1].number, 2);

    // Both passes lack a temporary file, and only the second has a dispenser. Begin must then
    // return false before it shows, sends or arms anything.
    for (const bool withDispenser : {false, true}) {
        world.calls.clear();
        world.dispenser = withDispenser;
        world.files = false;
        EXPECT_FALSE(dump.Begin()) << withDispenser;
        EXPECT_TRUE(world.calls.empty()) << withDispenser;
    }
}

TEST_F(TokenDumpTest, TheKeyedChoiceIsConfirmedThenDumpedOrRefused) {
    ASSERT_TRUE(dump.Begin());
    world.calls.clear();
    EXPECT_EQ(dump.OnScreen(screenEvent, Key("2")), MaintenanceStep::Stay());
    EXPECT_TRUE(dump.ConfirmPending());
    // With a confirmation pending, Escape stays in the dump; the same key further down, with none
    // pending, leaves it.
    EXPECT_EQ(dump.OnScreen(screenEvent, Answer(MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD))), MaintenanceStep::Stay());
    EXPECT_EQ(dump.OnScreen(screenEvent, Key("1")), MaintenanceStep::Stay());
    EXPECT_EQ(dump.OnScreen(screenEvent, Answer(E_INIT_DUMP_TOKEN_CONTAINER)), MaintenanceStep::Stay());
    // The list covers all four answers in order. Container 2 was keyed first, but the choice is
    // back to 1 by the second show, and that is the container dumped. The passive timer is
    // disarmed before the dispenser is asked.
    EXPECT_EQ(world.calls,
              (std::vector<std::string>{"show 11 300 22 400 step 1 choice 2", "show 11 300 22 400 step 2 choice 1",
                                        "post 416", "passive off", "dump 1", "command 179 79 'TO_MMI_2'"}));

    world.calls.clear();
    world.accepted = false;
    EXPECT_EQ(dump.OnScreen(screenEvent, Answer(E_INIT_DUMP_TOKEN_CONTAINER)), MaintenanceStep::Stay());
    EXPECT_EQ(dump.OnScreen(screenEvent, Answer(E_CANCEL_DUMP_TOKEN_CONTAINER)), MaintenanceStep::Stay());
    // A refused start sends command 180 where an accepted one sent 179, and the agent's timer is
    // relaunched before the cancel. The cancel is refused too, yet its outcome is still shown, as
    // step 3.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"passive off", "dump 1", "command 180 79 13 'TO_MMI_3'",
                                                     "timer 79", "cancel 1", "show 11 300 22 400 step 3 choice 1"}));

    EXPECT_EQ(dump.OnScreen(screenEvent, Key("0")), MaintenanceStep::Stay());
    EXPECT_FALSE(dump.ConfirmPending());
    // The step is only returned to the caller, so the menu state is checked on the result and not
    // on the fake's state.
    EXPECT_EQ(dump.OnScreen(screenEvent, Answer(MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD))),
              MaintenanceStep::To(STATE_MAINTENANCE_TOKEN_MONEY_EMPTY_MENU));
}

TEST_F(TokenDumpTest, ADumpIsBookedByItsHoppersWithItsReceiptAndItsEndShown) {
    ASSERT_TRUE(dump.Begin());
    (void)dump.OnScreen(screenEvent, Key("2"));
    (void)dump.OnScreen(screenEvent, Answer(E_INIT_DUMP_TOKEN_CONTAINER));
    world.calls.clear();
    // A single count belongs to the hopper being dumped. Container 2 was keyed, so 150 goes to
    // hopper 2 and hopper 1 gets 0.
    dump.OnDispenserEvent(DumpEnd(37, 0, {150}), true);
    // The end is shown and the timer relaunched before the booking, and polling restarts only
    // after it. The first figure of each container is now 1 and 2 instead of 11 and 22.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"show 1 300 2 400 step 4 choice 1", "timer 79", "report 2 150",
                                                     "receipt 42 hopper 2/2 asked 300,400 dumped 0,150",
                                                     "hoppers refreshed", "polling", "end done"}));
    EXPECT_EQ(world.counters[1019], 150);
    EXPECT_EQ(world.counters[1018], 0);

    world.calls.clear();
    // Two counts are booked one per hopper, in order. Calling Book directly leaves out the show,
    // the timer, the polling and the end message, which come from OnDispenserEvent.
    EXPECT_TRUE(dump.Book(DumpEnd(40, 0, {5, 6}), true));
    // Each hopper has its own report but there is one receipt, carrying the last reference: hopper
    // 1 gave 41, then hopper 2 gave 42.
    EXPECT_EQ(world.calls,
              (std::vector<std::string>{"report 1 5", "report 2 6", "receipt 42 hopper 2/2 asked 300,400 dumped 5,6",
                                        "hoppers refreshed"}));
    EXPECT_EQ(world.counters[1018], 5);

    world.calls.clear();
    EXPECT_FALSE(dump.Book(DumpEnd(37, 0, {}), false));
    dump.OnDispenserEvent(DumpEnd(40, 1, {1, 1}), false);
    // These two entries are all that both calls leave: the event without counts books nothing, and
    // the failed end relaunches the timer and reports itself without a report, receipt or hopper
    // refresh, although it carries counts.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"timer 79", "end not done"}));
}

}  // namespace
