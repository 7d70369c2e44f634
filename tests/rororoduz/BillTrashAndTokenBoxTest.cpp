/*
 * Drives two kinds of box of the cash peripheral through the shared fixture. The bill trash box
 * reports extraction and insertion with events, alarms and a stored serial number, while the token
 * boxes accept the same commands and leave host variables and events untouched. Effects are read
 * back from the recording host and the fake drivers, whose records grow over a test, so counts
 * include what earlier steps caused.
 */
#include <string>
#include <vector>

#include "rororoduz/src/rororoduz_billtrashbox/CBillTrashBoxFidiciary.h"
#include "rororoduz/src/tdhopper/CTDHopperFidiciary.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"
#include "tests/rororoduz/BoxFixture.h"

namespace {

using BillTrashBoxTest = BoxFixture;
using TokenBoxTest = BoxFixture;

TEST_F(BillTrashBoxTest, MovementsAndTheFixedId) {
    const std::string name = Box("_BillTrashBox");
    // Declared before Start, which takes the box's id from it; a nonzero id means that the box is
    // in place.
    m_host.DeclareVariable(name, "Serial_Number_BILLTRASHBOX_0", 55);
    CBillTrashBoxFidiciary& box = *Periph().Boxes().BillTrash();
    EXPECT_EQ(box.Start(&m_host, &m_host), INTA_RESULT_OK);
    EXPECT_FALSE(box.IsExtracted());

    EXPECT_EQ(box.Extract(), INTA_RESULT_OK);
    // The box is already out: the call still succeeds but adds no second event.
    EXPECT_EQ(box.Extract(), INTA_RESULT_OK);
    const auto extracted = AutoEvents(cash::EVT_BOX_EXTRACTED);
    ASSERT_EQ(extracted.size(), 1u);
    const Movement out = ReadMovement(extracted[0]);
    EXPECT_EQ(out.report.serialNumber, 55u);
    EXPECT_EQ(out.report.boxIndex, 12u);
    ASSERT_EQ(out.content.size(), 1u);
    EXPECT_EQ(out.content[0].count, 0u);
    EXPECT_EQ(box.GetHopperID(), 0);
    EXPECT_TRUE(box.IsAlarmSet("ALARM_EXTRACTED"));
    // Nothing accepted the extraction beforehand, so it counts as unauthorized until
    // AcceptExtraction below withdraws the alarm.
    EXPECT_TRUE(Periph().GetAlarmState("ALARM_BILLTRASHBOX_UNAUTHORIZED_EXTRACTION0"));

    // With an id of -1 the box goes in and the extracted alarm clears, but the id stays 0.
    EXPECT_EQ(box.Insert(-1, 3, 3), INTA_RESULT_OK);
    EXPECT_EQ(box.GetHopperID(), 0);
    EXPECT_FALSE(box.IsAlarmSet("ALARM_EXTRACTED"));
    box.AcceptExtraction();
    EXPECT_FALSE(Periph().GetAlarmState("ALARM_BILLTRASHBOX_UNAUTHORIZED_EXTRACTION0"));
    box.Extract();
    // The id passed in is not kept: whatever positive number comes, here 4711, the box stores and
    // reports 1111.
    EXPECT_EQ(box.Insert(4711, -1, -1), INTA_RESULT_OK);
    EXPECT_EQ(box.GetHopperID(), CBillTrashBoxFidiciary::kInsertedHopperId);
    EXPECT_EQ(m_host.Variable(name, "Serial_Number_BILLTRASHBOX_0"), 1111);
    const auto inserted = AutoEvents(cash::EVT_BOX_INSERTED);
    // The list holds both insertions so far, so index 1 is the one just made.
    ASSERT_EQ(inserted.size(), 2u);
    EXPECT_EQ(ReadMovement(inserted[1]).report.serialNumber, 1111u);
    EXPECT_EQ(box.Insert(4711, -1, -1), INTA_RESULT_OK);  // already in
    EXPECT_EQ(AutoEvents(cash::EVT_BOX_INSERTED).size(), 2u);
}

TEST_F(BillTrashBoxTest, AtStartAnIdOfZeroMeansOut) {
    CBillTrashBoxFidiciary& box = *Periph().Boxes().BillTrash();
    // No serial number is declared here, so the box starts without an id and counts as extracted.
    box.Start(&m_host, &m_host);
    EXPECT_TRUE(box.IsExtracted());
}

TEST_F(BillTrashBoxTest, CommandsWithoutEffectAndTheTag) {
    CBillTrashBoxFidiciary& box = *Periph().Boxes().BillTrash();
    EXPECT_EQ(box.TagPosition(), 9);
    // These commands report success, and the state and the full alarm checked after them show no
    // effect.
    EXPECT_EQ(box.DistributeItem(5), INTA_RESULT_OK);
    EXPECT_EQ(box.MoveIntoBox(1, 5), INTA_RESULT_OK);
    EXPECT_EQ(box.Dump(1, 5), INTA_RESULT_OK);
    EXPECT_EQ(box.GetBoxState(), 0x08u);
    EXPECT_FALSE(box.IsAlarmSet("ALARM_FULL"));
    // Without data to write, the tag command is refused.
    EXPECT_EQ(box.WriteTag(nullptr), INTA_RESULT_PERIPHERAL_FAILURE);
    box.ReadTag();
    EXPECT_EQ(m_factory.TagControl()->Script().Count("SendReadTag"), 1);  // handed to the peripheral's tag reader
    EXPECT_EQ(box.PutIntoService(1, 2, 3, 0), INTA_RESULT_OK);
    EXPECT_TRUE(Traced("PutIntoService", "It is BN CBillTrashBox Hopper"));
    // Put into service, it has the dispenser's cassettes loaded again: besides the tag read's
    // completion the only event is the error cleared.
    EXPECT_EQ(m_factory.BNA_F56()->Script().Count("SendInitWithCassettes"), 1);
    std::vector<std::uint32_t> others;
    for (const auto& event : m_host.Events()) {
        if (event.xfsCommand != cash::CMD_READ_TAG) others.push_back(event.eventType);
    }
    EXPECT_EQ(others, std::vector<std::uint32_t>{3501u});
}

TEST_F(TokenBoxTest, OnlyTheTagAndTheStateHaveAnEffect) {
    CRororoduzPeriph& periph = Periph();
    EXPECT_EQ(periph.Boxes().Token(0)->TagPosition(), 0);
    EXPECT_EQ(periph.Boxes().Token(1)->TagPosition(), 3);
    EXPECT_EQ(periph.Boxes().TokenTrash()->TagPosition(), 8);
    // Taken after the peripheral is built, so its own start-up writes do not count in the
    // comparison at the end.
    const std::size_t writes = m_host.VariableWrites().size();
    for (CTDHopperFidiciary* box : {periph.Boxes().Token(0), periph.Boxes().Token(1), periph.Boxes().TokenTrash()}) {
        EXPECT_EQ(box->Start(&m_host, &m_host), INTA_RESULT_OK);
        // A repeated Start is accepted because the box never becomes started, unlike the coin
        // till, which answers INTA_RESULT_ALREADY_STARTED.
        EXPECT_EQ(box->Start(&m_host, &m_host), INTA_RESULT_OK);
        EXPECT_FALSE(box->IsStarted());
        EXPECT_EQ(box->DistributeItem(5), INTA_RESULT_OK);
        EXPECT_EQ(box->AcceptExtraction(), INTA_RESULT_OK);
        EXPECT_FALSE(box->IsExtractionAllowed());
        EXPECT_EQ(box->DenyExtraction(), INTA_RESULT_OK);
        EXPECT_EQ(box->PutIntoService(3, 1, 2, 0), INTA_RESULT_OK);
        EXPECT_EQ(box->MoveIntoBox(1, 2), INTA_RESULT_OK);
        EXPECT_EQ(box->Dump(1, 2), INTA_RESULT_OK);
        // Extract and Insert succeed without moving anything: IsExtracted stays false throughout.
        EXPECT_EQ(box->Extract(), INTA_RESULT_OK);
        EXPECT_EQ(box->Insert(3, 4, 5), INTA_RESULT_OK);
        EXPECT_FALSE(box->IsExtracted());
        EXPECT_EQ(box->GetBoxState(), 0x08u);
        EXPECT_EQ(box->WriteTag(nullptr), INTA_RESULT_PERIPHERAL_FAILURE);
    }
    EXPECT_EQ(m_host.VariableWrites().size(), writes);
    EXPECT_TRUE(m_host.Events().empty());
    EXPECT_TRUE(periph.Boxes().Token(1)->IsAvailable());
}

}  // namespace
