// The maintenance bridge's hopper actions and tags on fakes: the order of
// the queue, the steps on the cash service's tag results, their errors and
// alarms, the agent's confirmation, the data written on a tag and its stamp.
#include <gtest/gtest.h>

#include "Appli/src/maintenance/boxes/TagSigner.h"
#include "MaintenanceBoxBridgeBench.h"
#include "securityagent/CSecurityAgentKIV.h"
#include "tests/securityagent/SecurityTestSupport.h"

namespace {

using boxbench::Bench;
using boxbench::Box;
using boxbench::Inserted;
using boxbench::TagRead;
using boxbench::TagWritten;

// Managed boxes 0 to 3 (no confirmation, no checks) and the token hopper 9.
constexpr const char* kManaged = "0=1\n1=1\n2=1\n3=1\n9=1\n";

// Serial numbers of boxes 0 to 3 and 9 in place.
void BoxesInPlace(Bench& b) {
    // A box counts as in place while its serial number counter is not zero. Counters 368, 366,
    // 402, 403 and 144 belong to boxes 0, 1, 2, 3 and 9, so box 2 gets serial number 52.
    for (const auto& [counter, serial] : {std::pair{368, 50}, {366, 51}, {402, 52}, {403, 53}, {144, 0x0102}})
        (void)b.counters.Put(counter, serial);
}

// Each case drives the bridge by hand: an insertion or an update queues actions, the bridge starts
// one tag read, and the test plays the cash service by sending the result that lets the next step
// run. The recorded calls show the order.
TEST(MaintenanceHopperActionsTest, StepMachineCases) {
    struct Case {
        const char* name;
        std::function<void(Bench&, CMaintenanceAutomaton_specific&)> run;
    };
    const Case cases[] = {
        {"an automatic update reads box 1 first, a second ahead of the others",
         [](Bench& b, CMaintenanceAutomaton_specific& bridge) {
             BoxesInPlace(b);
             (void)bridge.AutomaticHopperUpdate();
             EXPECT_EQ(b.CallsStarting("ReadTag"), (std::vector<std::string>{"ReadTag 1 0"}));
             // An action is keyed by its box and its second, and the earlier second goes first.
             // One second less puts box 1 ahead of box 0, which would win among equal times.
             EXPECT_EQ(bridge.Actions().InProgress(), (HopperActionKey{1, boxbench::kNow - 1}));
             // One action for each managed box in place: 0, 1, 2, 3 and 9.
             EXPECT_EQ(bridge.Actions().Size(), 5u);
             // Asked again while one is queued: nothing more.
             (void)bridge.AutomaticHopperUpdate();
             // The repeated request must not double the queue, or each tag would be read and
             // written twice.
             EXPECT_EQ(bridge.Actions().Size(), 5u);
             EXPECT_TRUE(b.Traced("AutomaticHopperUpdate - the Auto Update is allready in Process"));
         }},
        {"two boxes inserted in one second: the lower box is read first; a second insertion reuses the queued one",
         [](Bench& b, CMaintenanceAutomaton_specific& bridge) {
             // The insertions get rising serial numbers: box 3 has 10, box 2 has 11, and box 3
             // again has 12.
             int serial = 10;
             (void)bridge.TreatRororoduzEvt(Inserted(Box(0, 9)), true, nullptr, nullptr);
             for (int box : {3, 2, 3})
                 (void)bridge.TreatRororoduzEvt(Inserted(Box(box, static_cast<std::uint32_t>(serial++))), true, nullptr,
                                                nullptr);
             // Boxes 0, 2 and 3: the second insertion of box 3 falls in the same second, so it has
             // the same key and only replaces the record.
             EXPECT_EQ(bridge.Actions().Size(), 3u);
             // Box 0's read fails: box 2 goes next, then box 3 with the newer record.
             (void)bridge.TreatRororoduzEvt(TagRead(false, nullptr), true, nullptr, nullptr);
             // Box 0 was already being read when the others came. Among actions of one second the
             // box number decides, so 2 goes before 3 although 3 was inserted first.
             EXPECT_EQ(b.CallsStarting("ReadTag"), (std::vector<std::string>{"ReadTag 0 0", "ReadTag 2 0"}));
             const ContainerTag tag = b.OwnTag();
             (void)bridge.TreatRororoduzEvt(TagRead(true, &tag), true, nullptr, nullptr);
             EXPECT_EQ(b.CallsStarting("ReadTag").back(), "ReadTag 3 0");
             (void)bridge.TreatRororoduzEvt(TagRead(true, &tag), true, nullptr, nullptr);
             // Serial number 12 comes from the second insertion of box 3. A 10 here would mean
             // that the queued action had kept the old record.
             EXPECT_EQ(b.CallsStarting("PutIntoService 3"), (std::vector<std::string>{"PutIntoService 3 12 0 0"}));
         }},
        {"hopper 2's read failure with an agent: state 3, message 4, alarms 17 and 12",
         [](Bench& b, CMaintenanceAutomaton_specific& bridge) {
             // With an agent logged on, the failed read of this hopper is held for an answer
             // instead of being dropped.
             b.mode.agentSessionOpen = true;
             (void)bridge.TreatRororoduzEvt(Inserted(Box(2, 5)), true, nullptr, nullptr);
             (void)bridge.TreatRororoduzEvt(TagRead(false, nullptr), true, nullptr, nullptr);
             EXPECT_EQ(b.Alarm(17), 1);
             EXPECT_EQ(b.Alarm(12), 1);
             // The hopper waits for as long as the agent has not answered.
             EXPECT_TRUE(b.HopperWaits());
             std::int32_t screen = 0, text = 0, message = 0, kind = 0;
             ASSERT_TRUE(bridge.GetInsertionResult(screen, text, message, kind));
             EXPECT_EQ((std::vector<int>{screen, text, message, kind}), (std::vector<int>{145, 206, 4, 2}));
             EXPECT_EQ(bridge.Actions().Find({2, boxbench::kNow})->state, HOPPER_STATE_DISPLAY_INSERTION_FAILURE);
             std::int32_t shown = -1;
             EXPECT_TRUE(bridge.GetFinishedHopperValue(shown));
             // The agent keys the serial number: back to the confirmation, then accepted.
             EXPECT_TRUE(bridge.SetConfirmedQuantity(77));
             // The keyed number moves the action out of the failure state, so there is no result
             // to show any more and the confirmation data below take its place.
             EXPECT_FALSE(bridge.GetInsertionResult(screen, text, message, kind));
             std::int32_t serial = 0, value = 0;
             ASSERT_TRUE(bridge.GetInsertionData(serial, value, screen, text));
             // The keyed 77 replaces the 5 reported at the insertion, and it is also the number
             // that goes into service below.
             EXPECT_EQ(serial, 77);
             bool result = false;
             (void)bridge.ConfirmHopperSN(true, nullptr, &result);
             EXPECT_TRUE(result);
             EXPECT_EQ(b.CallsStarting("PutIntoService"), (std::vector<std::string>{"PutIntoService 2 77 0 0"}));
         }},
        {"hopper 9's read failure raises alarm 39 and drops the action",
         [](Bench& b, CMaintenanceAutomaton_specific& bridge) {
             b.mode.agentSessionOpen = true;
             MaintenanceBoxRecord bytes{};
             // The token hopper's insertion is handed over as raw bytes, so the typed record is
             // copied into the start of a zeroed buffer.
             const RororoduzHopperInfo record = Box(9, 4);
             std::memcpy(bytes.data(), &record, sizeof record);
             (void)bridge.RecordTDHopperInsertion(bytes);
             // The last number is 1 for the token hopper and 0 for the boxes read in the other
             // cases. Its result also comes under a user type of its own.
             EXPECT_EQ(b.CallsStarting("ReadTag"), (std::vector<std::string>{"ReadTag 9 1"}));
             (void)bridge.TreatRororoduzEvt(TagRead(false, nullptr, RORORODUZ_EVT_USERTYPE_TD_READ_TAG), true, nullptr,
                                            nullptr);
             EXPECT_EQ(b.Alarm(39), 1);
             // Unlike hopper 2, a failed read of hopper 9 does not wait for the agent, even though
             // one is logged on.
             EXPECT_EQ(bridge.Actions().Size(), 0u);
             EXPECT_FALSE(b.HopperWaits());
         }},
        {"box 3's write failure raises alarm 13 and cancels its automatic updates",
         [](Bench& b, CMaintenanceAutomaton_specific& bridge) {
             BoxesInPlace(b);
             b.cash.doorOpen = false;
             (void)b.counters.Put(366, 0);  // no coin box, no box 0 either: only 2 and 3 are updated
             (void)b.counters.Put(368, 0);
             (void)bridge.AutomaticHopperUpdate();
             const ContainerTag tag = b.OwnTag();
             (void)bridge.TreatRororoduzEvt(TagRead(true, &tag), true, nullptr, nullptr);  // box 2: written
             (void)bridge.TreatRororoduzEvt(TagWritten(true), true, nullptr, nullptr);
             (void)bridge.TreatRororoduzEvt(TagRead(true, &tag), true, nullptr, nullptr);  // box 3
             // Each box goes through read, write and write result before the next one starts, so
             // box 3 is read only after the good write result of box 2.
             EXPECT_EQ(b.CallsStarting("WriteTag"), (std::vector<std::string>{"WriteTag 2", "WriteTag 3"}));
             (void)bridge.TreatRororoduzEvt(TagWritten(false), true, nullptr, nullptr);
             // The tag alarm depends on the box: a failure on box 3 raises 13 and leaves 12, the
             // alarm of hopper 2, down.
             EXPECT_EQ(b.Alarm(13), 1);
             EXPECT_EQ(b.Alarm(12), 0);
             EXPECT_FALSE(bridge.Actions().HasType(3, ACTION_AUTOMATIC_UPDATE));
         }},
        {"the last action ending in a shutdown with alarm 30 posts its alarm event",
         [](Bench& b, CMaintenanceAutomaton_specific& bridge) {
             // Mode 5 is the shutdown of this case. The alarm event is held back while an action
             // is queued and posted when the last one ends.
             b.mode.mode = 5;
             (void)bridge.TreatRororoduzEvt(Inserted(Box(1, 5)), true, nullptr, nullptr);
             // The insertion is still waiting for its tag, so it is too early for the event.
             EXPECT_TRUE(b.posted.empty());
             const ContainerTag tag = b.OwnTag();
             (void)bridge.TreatRororoduzEvt(TagRead(true, &tag), true, nullptr, nullptr);
             ASSERT_EQ(b.posted.size(), 1u);
             EXPECT_EQ(b.posted[0].GetType(), ALARM_EVENT);
             // The event is posted in the name of the bridge's owner, with the alarm number in the
             // user type.
             EXPECT_EQ(b.posted[0].GetSource(), boxbench::kOwner);
             EXPECT_EQ(b.posted[0].GetUserType(), 30);
             EXPECT_EQ(b.posted[0].GetStatus(), 0);
         }},
        {"an extraction that cancels the running insertion goes on with the queue and drops its late read",
         [](Bench& b, CMaintenanceAutomaton_specific& bridge) {
             (void)bridge.TreatRororoduzEvt(Inserted(Box(2, 5)), true, nullptr, nullptr);
             (void)bridge.TreatRororoduzEvt(Inserted(Box(3, 6)), true, nullptr, nullptr);
             (void)bridge.TreatRororoduzEvt(boxbench::Extracted(Box(2, 5)), true, nullptr, nullptr);
             // The extraction frees the queue at once, so box 3 is read while the result for box 2
             // is still on its way.
             EXPECT_EQ(b.CallsStarting("ReadTag"), (std::vector<std::string>{"ReadTag 2 0", "ReadTag 3 0"}));
             const ContainerTag tag = b.OwnTag();
             (void)bridge.TreatRororoduzEvt(TagRead(true, &tag), true, nullptr, nullptr);  // box 2's, late
             // The first result to arrive therefore belongs to the cancelled read and must be
             // dropped. Taken for the answer to the current read, it would put box 3 into service
             // on the tag of box 2.
             EXPECT_TRUE(b.Traced("of a cancelled action, dropped"));
             EXPECT_EQ(b.Calls("PutIntoService"), 0);
             (void)bridge.TreatRororoduzEvt(TagRead(true, &tag), true, nullptr, nullptr);
             // The second result is the one for box 3, which goes into service with its own serial
             // number 6.
             EXPECT_EQ(b.CallsStarting("PutIntoService 3"), (std::vector<std::string>{"PutIntoService 3 6 0 0"}));
         }},
        {"in a shutdown, cancelling the last insertion posts alarm 30's event",
         [](Bench& b, CMaintenanceAutomaton_specific& bridge) {
             b.mode.mode = 5;
             (void)bridge.TreatRororoduzEvt(Inserted(Box(1, 5)), true, nullptr, nullptr);
             (void)bridge.TreatRororoduzEvt(boxbench::Extracted(Box(1, 5)), true, nullptr, nullptr);
             // A cancelled action empties the queue just as a finished one does, so the shutdown
             // event must follow here too.
             ASSERT_EQ(b.posted.size(), 1u);
             EXPECT_EQ(b.posted[0].GetUserType(), 30);
         }},
        {"a tag result no action waits for is dropped",
         [](Bench& b, CMaintenanceAutomaton_specific& bridge) {
             const ContainerTag tag = b.OwnTag();
             (void)bridge.TreatRororoduzEvt(TagRead(true, &tag), true, nullptr, nullptr);
             // With an empty queue there is no action to give the result to, so it is traced and
             // nothing else happens.
             EXPECT_TRUE(b.Traced("Failed to GetHopperActionInProgress"));
             (void)bridge.TreatRororoduzEvt(Inserted(Box(2, 5)), true, nullptr, nullptr);
             // A write result while the read is awaited, and a read of 15 bytes, are failed reads or dropped.
             (void)bridge.TreatRororoduzEvt(TagWritten(true), true, nullptr, nullptr);
             // The write result does not end the pending read: hopper 2 goes on waiting for its
             // tag.
             EXPECT_TRUE(b.Traced("tag result 32 that no action waits for (hopper 2), dropped"));
             // The event is built without tag data and then given 15 bytes, which leaves out byte
             // 15, where the stamp is.
             CKIVEvent shortRead = TagRead(true, nullptr);
             (void)shortRead.AddData(RORORODUZ_EVT_TAG_TAG_DATA, tag.bytes.data(), 15);
             (void)bridge.TreatRororoduzEvt(shortRead, true, nullptr, nullptr);
             // The short read is handled as a failed one: it raises the tag alarm and the box does
             // not go into service.
             EXPECT_EQ(b.Alarm(12), 1);
             EXPECT_EQ(b.Calls("PutIntoService"), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bench for each case gives it an empty queue, counters and alarms of its own and
        // the same managed boxes.
        Bench b(kManaged);
        auto bridge = b.Make();
        c.run(b, *bridge);
    }
}

// One box goes through a foreign tag, a bad stamp, a confirmed insertion and a refusal without an
// agent. The order matters, because each step must leave the queue empty for the next one.
TEST(MaintenanceHopperActionsTest, InsertionChecksFollowTheBoxFlags) {
    // Box 2: confirmation, origin and security checks.
    Bench b("2=1,1,1,0,1,0,250,Hopper\n");
    b.mode.agentSessionOpen = true;
    auto bridge = b.Make();
    // A refused box is taken out before it is tried again (its extraction clears the refused-tag alarm).
    const auto insertAndRead = [&](const ContainerTag& tag) {
        (void)bridge->TreatRororoduzEvt(boxbench::Extracted(Box(2, 8)), true, nullptr, nullptr);
        (void)bridge->TreatRororoduzEvt(Inserted(Box(2, 8)), true, nullptr, nullptr);
        (void)bridge->TreatRororoduzEvt(TagRead(true, &tag), true, nullptr, nullptr);
    };
    // Another station's tag: origin alarm 33, refused-tag alarm 17.
    ContainerTag foreign = b.OwnTag();
    // Another station number is put in and the tag is signed again, so the stamp is right and only
    // the origin check can refuse it.
    foreign.bytes[2] = 99;
    (void)b.signer.SignTag(foreign.bytes.data());
    insertAndRead(foreign);
    EXPECT_EQ(b.Alarm(33), 1);
    EXPECT_EQ(b.Alarm(17), 1);
    std::int32_t screen = 0, text = 0, message = 0, kind = 0;
    ASSERT_TRUE(bridge->GetInsertionResult(screen, text, message, kind));
    // The refusal has a message of its own, 20, where a failed read gives 4.
    EXPECT_EQ(message, 20);
    (void)bridge->ConfirmHopperSN(false, nullptr, nullptr);
    // Answering false gives up the insertion and drops its action, which lets the next tag start
    // on an empty queue.
    EXPECT_EQ(bridge->Actions().Size(), 0u);

    // A stamp that does not match: checksum alarm 22.
    ContainerTag forged = b.OwnTag();
    // One bit is flipped after the signature. The rest of the tag is untouched, so only the stamp
    // check can fail.
    forged.bytes[15] ^= 1;
    insertAndRead(forged);
    EXPECT_EQ(b.Alarm(22), 1);
    (void)bridge->ConfirmHopperSN(false, nullptr, nullptr);

    // A good tag waits for the agent, whose keyed quantity goes into service.
    insertAndRead(b.OwnTag(500));
    std::int32_t serial = 0, value = 0;
    ASSERT_TRUE(bridge->GetInsertionData(serial, value, screen, text));
    // The proposed value 250 comes from the seventh field of the box's settings and not from the
    // 500 on the tag. Serial number 8 is the one reported at the insertion.
    EXPECT_EQ((std::vector<int>{serial, value, screen, text}), (std::vector<int>{8, 250, 165, 206}));
    EXPECT_TRUE(b.HopperWaits());
    EXPECT_TRUE(bridge->SetInsertionValue(40));
    (void)b.counters.Put(669, 5);  // the facial value of coin type 0
    bool result = false;
    (void)bridge->ConfirmHopperSN(true, nullptr, &result);
    EXPECT_TRUE(result);
    // The 40 keyed by the agent replaces the proposed 250 in the call.
    EXPECT_EQ(b.CallsStarting("PutIntoService"), (std::vector<std::string>{"PutIntoService 2 8 0 40"}));
    // Ended once: a second confirmation finds nothing.
    (void)bridge->ConfirmHopperSN(true, nullptr, &result);
    // The result was true from the first confirmation, so this also shows that a confirmation
    // without an action writes false and does not leave the variable as it was.
    EXPECT_FALSE(result);
    EXPECT_EQ(b.Calls("PutIntoService"), 1);

    // Without an agent a box asking for confirmation is refused.
    b.mode.agentSessionOpen = false;
    insertAndRead(b.OwnTag());
    // Nobody could answer the confirmation, so the action ends at once instead of blocking the
    // queue.
    EXPECT_TRUE(b.Traced("Confirmation required but agent logged out"));
    EXPECT_EQ(bridge->Actions().Size(), 0u);
}

// A tag test reads the tag without putting the box into service. Its outcome goes into the three
// test fields of the bench, and a bad stamp is reported by an alarm beside them.
TEST(MaintenanceHopperActionsTest, TagTestsFillTheAutomatonsResultAndCheckTheStamp) {
    Bench b("2=1,0,0,0,1\n");
    auto bridge = b.Make();
    (void)b.counters.Put(402, 52);
    ContainerTag tag = b.OwnTag(300);
    // Spoils the stamp while leaving the tag readable, so that a good read and a failed check can
    // be told apart.
    tag.bytes[15] ^= 1;
    (void)bridge->TestTag(2);
    (void)bridge->TreatRororoduzEvt(TagRead(true, &tag), true, nullptr, nullptr);
    EXPECT_EQ(b.tagTestDone, 1);
    // Success is about the read alone: it stays 1 although the stamp is wrong, and alarm 22
    // reports the stamp.
    EXPECT_EQ(b.tagTestSuccess, 1);
    // The data are handed over as read, with the wrong stamp included.
    EXPECT_EQ(b.tagTestData, tag.bytes);
    EXPECT_EQ(b.Alarm(22), 1);
    // A failed test read: alarm 12, success cleared.
    (void)bridge->TestTag(2);
    (void)bridge->TreatRororoduzEvt(TagRead(false, nullptr), true, nullptr, nullptr);
    EXPECT_EQ(b.tagTestSuccess, 0);
    EXPECT_EQ(b.Alarm(12), 1);
    EXPECT_EQ(bridge->Actions().Size(), 0u);
    // An unmanaged box records nothing.
    (void)bridge->TestTag(3);
    // Box 3 is not in this bench's settings, so the test request stops before the cash service is
    // called.
    EXPECT_EQ(b.Calls("ReadTag 3"), 0);
}

// The update reads the tag, fills it from the machine's counters, signs it and writes it. The
// action stays queued until the write result comes back.
TEST(MaintenanceContainerTagsTest, AutomaticUpdatesWriteTheMachinesDataSigned) {
    Bench b("2=1\n");
    auto bridge = b.Make();
    (void)b.counters.Put(402, 52);
    (void)b.counters.Put(601, 30);  // coins in hopper 1 (box 2)
    (void)b.counters.Put(604, 1);   // their coin type
    (void)b.counters.Put(670, 5);   // its facial value
    (void)bridge->AutomaticHopperUpdate();
    // The tag read holds amount 1, so the 150 expected below cannot have been copied from it.
    ContainerTag read = b.OwnTag(1);
    (void)bridge->TreatRororoduzEvt(TagRead(true, &read), true, nullptr, nullptr);
    ASSERT_EQ(b.Calls("WriteTag 2"), 1);
    const ContainerTag written = ContainerTag::FromBytes(b.cash.written);
    // Counter 604 gives coin type 1, whose facial value is in counter 669 + 1 = 670. With 30 coins
    // of 5 the amount is 150.
    EXPECT_EQ(written.Amount(), 150);
    EXPECT_EQ(written.DateTime(), static_cast<std::uint32_t>(boxbench::kNow));
    EXPECT_EQ(written.StationId(), 7);
    EXPECT_EQ(written.EquipmentLogicalId(), 3);
    // The stamp covers the new data, so the signature must come after the last field is set.
    EXPECT_TRUE(b.signer.CheckTag(written.bytes.data()));
    MaintenanceBoxEntry image{};
    (void)bridge->GetBoxEntry(2, image);
    // The stored image is already that of the written tag before the cash service has confirmed
    // the write.
    EXPECT_EQ(image, written.bytes);
    (void)bridge->TreatRororoduzEvt(TagWritten(true), true, nullptr, nullptr);
    EXPECT_EQ(bridge->Actions().Size(), 0u);

    // A failed signature is not written: the tag-failure alarm goes up instead.
    b.signer.signOk = false;
    (void)bridge->AutomaticHopperUpdate();
    (void)bridge->TreatRororoduzEvt(TagRead(true, &read), true, nullptr, nullptr);
    // The count stays at the one write made before the signature failed.
    EXPECT_EQ(b.Calls("WriteTag 2"), 1);
    EXPECT_EQ(b.Alarm(12), 1);
    EXPECT_TRUE(b.Traced("GetDataToWriteOnTag - Failed to sign tag"));
    // No write was started, so no result will come. The action has to end here or it would hold up
    // the queue.
    EXPECT_EQ(bridge->Actions().Size(), 0u);
}

// With WRITETAG=0 an update compares the tag read with the data it would write. When the amounts
// agree the tag is written again; when they differ the tag is left alone.
TEST(MaintenanceContainerTagsTest, WithWriteTagOffOnlyTheSameDataIsRewritten) {
    Bench b("2=1\n", "WRITETAG=0\n");
    auto bridge = b.Make();
    (void)b.counters.Put(402, 52);
    (void)b.counters.Put(601, 20);
    (void)b.counters.Put(669, 5);
    // The tag holds the machine's data with the same amount: rewritten with the new date.
    (void)bridge->AutomaticHopperUpdate();
    // Counter 604 is not set, so the coin type is 0 with its facial value in counter 669, and 20
    // coins of 5 give this 100.
    const ContainerTag same = b.OwnTag(100);
    (void)bridge->TreatRororoduzEvt(TagRead(true, &same), true, nullptr, nullptr);
    ASSERT_EQ(b.Calls("WriteTag 2"), 1);
    EXPECT_EQ(ContainerTag::FromBytes(b.cash.written).DateTime(), static_cast<std::uint32_t>(boxbench::kNow));
    (void)bridge->TreatRororoduzEvt(TagWritten(true), true, nullptr, nullptr);
    // Another amount: skipped, alarm 12 cleared, the action gone.
    b.alarms.Set(boxbench::kOwner, 12, 1);
    (void)bridge->AutomaticHopperUpdate();
    // An amount of 999 against the machine's 100 makes this the skipped case.
    const ContainerTag other = b.OwnTag(999);
    (void)bridge->TreatRororoduzEvt(TagRead(true, &other), true, nullptr, nullptr);
    EXPECT_EQ(b.Calls("WriteTag 2"), 1);
    EXPECT_EQ(b.Alarm(12), 0);
    // A skipped write gets no result from the cash service, so the action ends at once.
    EXPECT_EQ(bridge->Actions().Size(), 0u);
    EXPECT_TRUE(b.Traced("Write Tag Operation is skipped on hopper[2]"));
}

// The amount takes three bytes on the tag, so the largest one is 0xFFFFFF, or 16777215. The
// counter holds 0x1000000, one more, and it must be clamped because its low three bytes alone
// would read as 0.
TEST(MaintenanceContainerTagsTest, DataToWriteClampsTheAmountAndKeepsTheContainerIdentifier) {
    Bench b("9=1\n");
    b.mode.agentSessionOpen = true;
    auto bridge = b.Make();
    (void)b.counters.Put(144, 0x0102);
    (void)b.counters.Put(140, 0x1000000);
    ContainerTag tag;
    tag.SetContainerId(0x0102);
    ASSERT_TRUE(bridge->GetDataToWriteOnTag(9, tag));
    EXPECT_EQ(tag.Amount(), 0xFFFFFF);
    EXPECT_TRUE(b.Traced("is beyond the tag's three bytes"));
    // The tag already carries the identifier held in counter 144, so no difference is traced.
    EXPECT_FALSE(b.Traced("is different"));
    EXPECT_EQ(tag.ContainerId(), 0x0102);
    EXPECT_EQ(tag.OperatorId(), 0);  // no application: agent 0
    ContainerTag other;
    other.SetContainerId(0x0999);
    ASSERT_TRUE(bridge->GetDataToWriteOnTag(9, other));
    // On a difference the machine's serial number wins: 0x0999, traced as 2457, is replaced by
    // 0x0102, traced as 258.
    EXPECT_EQ(other.ContainerId(), 0x0102);
    EXPECT_TRUE(b.Traced("SN-Tag[2457] SN-AR[258] is different"));
}

// Boxes 0, 1, 10 and 12 keep their amount in one counter, while 4 and 6 multiply a number of coins
// by the facial value of their coin type.
TEST(MaintenanceContainerTagsTest, TheAmountsOfTheBoxesComeFromTheirCounters) {
    Bench b("");
    auto bridge = b.Make();
    for (const auto& [counter, value] : {std::pair{369, 900},
                                         {367, 800},
                                         {603, 4},
                                         {606, 2},
                                         {671, 20},
                                         {608, 3},
                                         {614, 1},
                                         {670, 50},
                                         {141, 77},
                                         {318, 66}})
        (void)b.counters.Put(counter, value);
    // Box 4 holds 4 coins of type 2, whose value 20 is in counter 669 + 2 = 671, which gives 80.
    // Box 6 holds 3 coins of type 1 at 50, which gives 150. Box 13 has no amount set and gives 0.
    const std::pair<int, std::int64_t> cases[] = {{0, 900}, {1, 800}, {4, 80}, {6, 150}, {10, 77}, {12, 66}, {13, 0}};
    for (const auto& [box, amount] : cases) EXPECT_EQ(bridge->GetAmountFromAR(box), amount) << box;
}

// Uses the real security agent in place of the bench's signer, first with signing on and then with
// it off.
TEST(MaintenanceContainerTagsTest, TheSecurityAgentStampsAndChecksTags) {
    Bench b("");
    securitytest::WriteSettings(b.root, KIV_SIGNING_LIBRARY);
    {
        // The block ends this agent before the settings are rewritten, so the second agent starts
        // from the new ones.
        CSecurityAgentKIV agent;
        ASSERT_EQ(agent.Activate(), 0);
        CSecurityAgentTagSigner signer(&agent);
        ContainerTag tag;
        (void)tag.SetAmount(70000);
        ASSERT_TRUE(signer.SignTag(tag.bytes.data()));
        EXPECT_TRUE(signer.CheckTag(tag.bytes.data()));
        // A single changed bit in the stamp is enough for the check to refuse the tag.
        tag.bytes[15] ^= 0x01;
        EXPECT_FALSE(signer.CheckTag(tag.bytes.data()));
    }
    securitytest::WriteSettings(b.root, KIV_SIGNING_LIBRARY, false);
    CSecurityAgentKIV off;
    (void)off.Activate();
    CSecurityAgentTagSigner offSigner(&off);
    ContainerTag plain;
    plain.bytes[15] = 0x33;
    // With signing off, signing still answers true and leaves the stamp alone; the 0x33 put there
    // beforehand proves it. Callers can go on without knowing whether signing is on.
    EXPECT_TRUE(offSigner.SignTag(plain.bytes.data()));
    EXPECT_EQ(plain.bytes[15], 0x33);
    // The check accepts any stamp in that case, even this arbitrary one.
    EXPECT_TRUE(offSigner.CheckTag(plain.bytes.data()));
}

// The first bridge is destroyed at the end of its block and a second one is made on the same
// bench, so the image can reach it only through what was stored.
TEST(MaintenanceContainerTagsTest, TagImagesSurviveARestart) {
    Bench b("2=1\n");
    const ContainerTag tag = b.OwnTag(42);
    {
        auto bridge = b.Make();
        (void)bridge->TreatRororoduzEvt(Inserted(Box(2, 8)), true, nullptr, nullptr);
        (void)bridge->TreatRororoduzEvt(TagRead(true, &tag), true, nullptr, nullptr);
    }
    auto again = b.Make();
    MaintenanceBoxEntry image{};
    (void)again->GetBoxEntry(2, image);
    // The new bridge has seen no insertion and no tag read, yet it knows the tag.
    EXPECT_EQ(image, tag.bytes);
    EXPECT_EQ(again->Actions().Size(), 0u);
}

// A token hopper's tag is not put into service by the bridge: it is kept with its time until the
// automaton fetches it and ends the action.
TEST(MaintenanceContainerTagsTest, TokenHopperTagsWaitForTheAutomaton) {
    Bench b("9=1\n13=1\n");
    auto bridge = b.Make();
    MaintenanceBoxRecord bytes{};
    const RororoduzHopperInfo record = Box(9, 4);
    std::memcpy(bytes.data(), &record, sizeof record);
    (void)bridge->RecordTDHopperInsertion(bytes);
    ContainerTag tag = b.OwnTag();
    tag.SetContainerId(0x0102);
    (void)bridge->TreatRororoduzEvt(TagRead(true, &tag, RORORODUZ_EVT_USERTYPE_TD_READ_TAG), true, nullptr, nullptr);
    MaintenanceBoxEntry pending{};
    int time = 0;
    (void)bridge->GetTDHopperEntry(pending, time);
    EXPECT_EQ(pending, tag.bytes);
    // The time is the second of the insertion, which together with the box identifies the action.
    EXPECT_EQ(time, static_cast<int>(boxbench::kNow));
    // Nothing else starts until the automaton ends it.
    ++b.now;
    (void)bridge->RecordTDHopperInsertion(bytes);
    // The clock was moved on, so the second insertion is an action of its own and not a repeat of
    // the first. It still starts no read while the first one is open.
    EXPECT_EQ(b.Calls("ReadTag"), 1);
    (void)bridge->CancelTDHopperActions();
    (void)bridge->GetTDHopperEntry(pending, time);
    // Cancelling also wipes the pending tag, so an entry of zeros tells the automaton that nothing
    // is waiting.
    EXPECT_EQ(pending, MaintenanceBoxEntry{});
    EXPECT_EQ(bridge->Actions().Size(), 0u);
}

}  // namespace
