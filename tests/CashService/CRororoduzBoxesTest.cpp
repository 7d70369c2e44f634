// The cash boxes' answers and bookings: an agent's box exchange into the
// maintenance counters, the box information of the log component's tags, the
// content of a vault and the records rebuilt from the counters.
#include <map>
#include <set>

#include "KivCore/RororoduzEvents.h"
#include "Services/cash/RororoduzBoxRecords.h"
#include "tests/CashService/RororoduzTestSupport.h"

using namespace cashtest;

namespace {

// The alarm manager as GetInformation asks it: the alarms of the cash service
// that are raised.
class TillAlarms : public RecordingAlarms {
public:
    int GetAlarmState(std::int16_t component, std::int16_t alarm, SAlarmRecord& state) override {
        state = SAlarmRecord{};
        state.value = component == RORORODUZ_COMP && active.count(alarm) != 0 ? 1 : 0;
        return 0;
    }
    std::set<std::int16_t> active;
};

class CashBoxes : public CashServiceTest {
protected:
    CashBoxes()
        : CashServiceTest(
              "[Rororoduz]\nCnf_Coin_Val2=100\nCnf_Coin_Val3=200\nCnf_Bill_Val0=500\nCnf_Bill_Val2=1000\n"
              "Cnf_Bill_Val6=5000\n[Fake_Money_List]\nMinValue=20\nMaxValue=900\n") {
        m_mode.components[ALARM_COMP] = &m_tillAlarms;
    }
    void Set(const std::map<int, std::int64_t>& values) {
        for (const auto& [index, value] : values) m_counters.SetValue64(index, value, false);
    }
    TillAlarms m_tillAlarms;
};

constexpr std::int16_t kInsertion = RORORODUZ_EVT_USERTYPE_HOPPER_INSERTION;
constexpr std::int16_t kExtraction = RORORODUZ_EVT_USERTYPE_HOPPER_EXTRACTION;
constexpr std::int16_t kOther = RORORODUZ_EVT_USERTYPE_READ_TAG;

struct ExchangeRow {
    int boxId;
    std::int16_t userType;
    std::int64_t put, taken, hoppersPut, hoppersTaken;  // what 568, 569, 623 and 624 gain
};

}  // namespace

TEST_F(CashBoxes, AnExchangeIsBookedByBoxKindAndUserType) {
    constexpr std::int64_t kAmount = 700;
    const ExchangeRow rows[] = {
        {0, kInsertion, kAmount, 0, 0, 0},
        {0, kExtraction, 0, kAmount, 0, 0},
        {0, kOther, 0, 0, 0, 0},
        {1, kInsertion, kAmount, 0, 0, 0},
        {1, kExtraction, 0, kAmount, 0, 0},
        {2, kInsertion, kAmount, 0, kAmount, 0},
        {4, kExtraction, 0, kAmount, 0, kAmount},
        {3, kOther, 0, 0, 0, 0},
        {5, kInsertion, kAmount, 0, kAmount, 0},
        {10, kExtraction, 0, kAmount, 0, kAmount},
        // A vault counts anything but an insertion as an extraction.
        {7, kOther, 0, kAmount, 0, kAmount},
        {11, kInsertion, 0, 0, 0, 0},
        {14, kExtraction, 0, 0, 0, 0},
    };
    Service();
    for (const ExchangeRow& row : rows) {
        Set({{567, 0}, {568, 1000}, {569, 2000}, {623, 30}, {624, 40}});
        RororoduzHopperInfo record{};
        record.boxId = row.boxId;
        record.reportAmount = kAmount;
        m_service->UpdateBoxExchangeCounters(record, row.userType);
        const std::string what = std::to_string(row.boxId) + "/" + std::to_string(row.userType);
        EXPECT_EQ(Counter(568), 1000 + row.put) << what;
        EXPECT_EQ(Counter(569), 2000 + row.taken) << what;
        EXPECT_EQ(Counter(623), 30 + row.hoppersPut) << what;
        EXPECT_EQ(Counter(624), 40 + row.hoppersTaken) << what;
        // The total follows every booking, and a till's whatever the user type.
        const bool totalled = row.put + row.taken != 0 || row.boxId <= 1;
        EXPECT_EQ(Counter(567), totalled ? Counter(568) + Counter(569) : 0) << what;
    }
}

TEST_F(CashBoxes, ATillExtractionKeepsItsCountsPerTypeAndSkipsAnUnknownType) {
    Service();
    Set({{637 + 3, 99}, {653 + 2, 99}});
    RororoduzHopperInfo notes{};
    notes.boxId = 0;
    notes.contentCount = 2;
    notes.contents[0] = {2, 12};
    notes.contents[1] = {16, 5};
    m_service->UpdateBoxExchangeCounters(notes, kExtraction);
    EXPECT_EQ(Counter(653 + 2), 12);
    EXPECT_EQ(Counter(637 + 3), 99);  // the coin till's figures are not touched
    RororoduzHopperInfo coins{};
    coins.boxId = 1;
    coins.contentCount = 1;
    coins.contents[0] = {3, 8};
    m_service->UpdateBoxExchangeCounters(coins, kInsertion);
    EXPECT_EQ(Counter(637 + 3), 99);  // only an extraction reports the till's content
    m_service->UpdateBoxExchangeCounters(coins, kExtraction);
    EXPECT_EQ(Counter(637 + 3), 8);
}

TEST_F(CashBoxes, BoxInformationOfTillsHoppersAndVaults) {
    Service();
    Set({{367, 1234},
         {669, 10},
         {670, 20},
         {370, 3},
         {371, 4},
         {374, 7},  // coin till
         {603, 25},
         {606, 2},
         {709, 100},  // hopper 2 (box 4)
         {608, 40},
         {614, 3},
         {702, 200}});  // vault 1 (box 6)
    RororoduzBoxInformation info{};

    m_service->GetInformation(1, &info);
    EXPECT_EQ(info.present, 1);
    EXPECT_EQ(info.entries, 5);
    EXPECT_EQ(info.amount, 1234u);
    EXPECT_EQ(info.types[4], 4);
    EXPECT_EQ(info.unitValues[1], 20);
    EXPECT_EQ(info.pieces[0], 3);
    EXPECT_EQ(info.pieces[4], 7);
    EXPECT_EQ(info.pieces[5], 0);

    m_tillAlarms.active = {63};
    m_service->GetInformation(1, &info);
    EXPECT_EQ(info.present, 0);
    EXPECT_EQ(info.amount, 0u);
    EXPECT_EQ(info.pieces[0], 0);
    m_service->GetInformation(0, &info);
    EXPECT_EQ(info.present, 1);  // the banknote till has its own alarm

    m_service->GetInformation(4, &info);
    EXPECT_EQ(info.present, 1);
    EXPECT_EQ(info.entries, 1);
    EXPECT_EQ(info.types[0], 2);
    EXPECT_EQ(info.unitValues[0], 100);
    EXPECT_EQ(info.pieces[0], 25);
    EXPECT_EQ(info.amount, 2500u);

    m_service->GetInformation(6, &info);
    EXPECT_EQ(info.types[0], 3);
    EXPECT_EQ(info.amount, 8000u);

    for (int other : {11, 13, 15, -1}) {
        m_service->GetInformation(other, &info);
        EXPECT_EQ(info.present, 0) << other;
        EXPECT_EQ(info.entries, 0) << other;
    }
}

TEST_F(CashBoxes, VaultContentFromTheCountersAndTheFaceValueOfItsCoinType) {
    Started();  // the counters are read through the host tools of an attached service
    Set({{613, 3}, {607, 11}});
    RororoduzVaultContent content{};
    ASSERT_EQ(m_service->GetVaultContent(5, &content), 0);
    EXPECT_EQ(content.boxId, 5);
    EXPECT_EQ(content.coinType, 3);
    EXPECT_EQ(content.coinCount, 11);
    EXPECT_EQ(content.unitValue, 200);
    EXPECT_EQ(content.amount, 2200);

    // A box that is no vault names no counter: the caller's figures stay, the amount is 0.
    RororoduzVaultContent other{};
    other.coinType = 2;
    other.coinCount = 9;
    EXPECT_NE(m_service->GetVaultContent(4, &other), 0);
    EXPECT_EQ(other.boxId, 4);
    EXPECT_EQ(other.coinType, 2);
    EXPECT_EQ(other.coinCount, 9);
    EXPECT_EQ(other.unitValue, 100);
    EXPECT_EQ(other.amount, 0);
}

TEST_F(CashBoxes, RecordsAreRebuiltFromTheCountersExceptWhereABoxIsOut) {
    Service();
    Set({{366, 55},
         {372, 6},
         {671, 50},  // coin till: 6 coins of type 2
         {402, 81},
         {601, 30},
         {604, 3},
         {672, 200},  // hopper 0 (box 2) of type 3
         {403, 82},
         {602, 12},  // hopper 1 (box 3), taken out
         {457, 91},
         {140, 500},
         {175, 4}});  // vault 4 (box 9)
    m_service->SetHopperExtractionState(3, true, false);
    ASSERT_EQ(m_service->RefreshHopperInformation(), 0);
    RororoduzHopperInfo box{};
    m_service->GetHopperInformation(&box, 1);
    EXPECT_EQ(box.itemKind, 1);
    EXPECT_EQ(box.serialNumber, 55u);
    EXPECT_EQ(box.contentCount, 16);
    EXPECT_EQ(box.contents[2].count, 6);
    EXPECT_EQ(box.denominationCounts[2], 6);
    EXPECT_EQ(box.totalAmount, 300);
    m_service->GetHopperInformation(&box, 2);
    EXPECT_EQ(box.serialNumber, 81u);
    EXPECT_EQ(box.itemNumber, 30);
    EXPECT_EQ(box.unitValue, 200);
    EXPECT_EQ(box.totalAmount, 6000);
    m_service->GetHopperInformation(&box, 3);
    EXPECT_EQ(box.boxId, 3);
    EXPECT_EQ(box.itemKind, 1);
    EXPECT_EQ(box.serialNumber, 0u);  // out: only its id and kind are rewritten
    m_service->GetHopperInformation(&box, 9);
    EXPECT_EQ(box.serialNumber, 91u);
    EXPECT_EQ(box.totalAmount, 500);
    EXPECT_EQ(box.vault, 4);
}

TEST_F(CashBoxes, ABoxRecordWrittenBackIntoTheCountersSkipsItsEmptyDenominations) {
    Service();
    Set({{372, 6}, {671, 50}, {601, 30}, {604, 3}, {672, 200}});
    ASSERT_EQ(m_service->RefreshHopperInformation(), 0);
    Set({{372, 0}, {373, 9}, {367, 0}, {601, 0}, {707, 0}, {603, 5}});
    m_service->WriteHopperAuditRegisters(1);
    EXPECT_EQ(Counter(372), 6);
    EXPECT_EQ(Counter(373), 9);
    EXPECT_EQ(Counter(367), 300);
    m_service->WriteHopperAuditRegisters(2);
    EXPECT_EQ(Counter(601), 30);
    EXPECT_EQ(Counter(707), 200);
    m_service->WriteHopperAuditRegisters(4);
    m_service->WriteHopperAuditRegisters(15);
    EXPECT_EQ(Counter(603), 5);
}

TEST_F(CashBoxes, ACounterOfTheCashIsGuardedOnlyBehindTheLockedDoorAndAtZero) {
    // Door 0 closed and locked: a zero for the guarded counters is refused.
    const std::pair<int, bool> rows[] = {{367, false}, {375, false}, {376, true},  {386, false}, {391, false},
                                         {392, true},  {402, false}, {403, false}, {601, false}, {602, false},
                                         {603, true},  {707, false}, {708, false}, {709, true}};
    for (const auto& [index, accepted] : rows) {
        EXPECT_EQ(Service().CheckIfSetARaceppt(index, 0), accepted) << index;
        EXPECT_TRUE(Service().CheckIfSetARaceppt(index, 1)) << index;
    }
}

TEST_F(CashBoxes, TheFakeMoneyListHoldsTheBanknoteValuesOfTheAcceptedTypes) {
    CRororoduz& service = Started();
    std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::uint32_t>> lists;
    EXPECT_EQ(service.GetFakeMoneyList(lists), 0);
    // Five types by default: the sixth and seventh are not offered.
    const std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::uint32_t>> expected = {
        {{20, 900}, {500, 1000}}};
    EXPECT_EQ(lists, expected);
}
