// The ticket-processing component on a scripted automaton: start, parameter
// files, the queue of media operations, their answers and the queries.
#include "TicketProcessing/CTicketProcessing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <list>
#include <thread>

#include "Services/framework/ICardReader.h"
#include "tests/TicketProcessing/TicketProcessingFixture.h"
#include "TicketProcessing/TpCardFields.h"
#include "TicketProcessing/TpResultRecords.h"

namespace {

using tptest::Gate;

// Drives the component through a scripted automaton whose hooks in m_script stand for the
// library's operations. A test writes settings, starts the component, installs hooks and sends a
// request, which returns 0 when accepted and 8 when refused. The hook then works on the shared
// TpgContext, and the outcome arrives later as an event that WaitAnswer collects. Only one
// operation runs at a time, so tests wait for IsMacroRunning to clear before the next request.
// Hooks and counters are therefore shared between the test and the component's processing.
class CTicketProcessingTest : public tptest::TicketProcessingFixture {
protected:
    // Starts with two saleable tokens and the context of the reload's begin kept.
    void StartReady(const std::string& keys = "MetroLine=3\n") {
        WriteSettings(keys);
        // This hook stays installed after the start, so a later begin or reload runs it again and
        // overwrites seenAtInit, unless the test replaces it first. It copies the fields one by
        // one, which lets a test compare them after the hook has returned.
        m_script.initialize = [this](TpgContext& context) {
            seenAtInit.TestMode = context.TestMode;
            seenAtInit.EquipmentId = context.EquipmentId;
            seenAtInit.StationCode = context.StationCode;
            seenAtInit.StationCode2 = context.StationCode2;
            seenAtInit.MetroLine = context.MetroLine;
            seenAtInit.ServiceProviderId = context.ServiceProviderId;
            seenAtInit.ApplicationOperatorCode = context.ApplicationOperatorCode;
            seenAtInit.IsEnableCheckSam = context.IsEnableCheckSam;
            seenAtInit.EnableSamMac = context.EnableSamMac;
            // The address just past the context structure. The media work area has to begin
            // exactly there, so the context and its work area must share one block of memory;
            // separate allocations would leave bound false.
            const auto* behind = reinterpret_cast<const std::uint8_t*>(&context) + sizeof(TpgContext);
            bound = context.OverallSystemParameters && context.FareParameters && context.AgentList &&
                    context.CscBlackList && reinterpret_cast<const std::uint8_t*>(context.MediaWorkArea) == behind;
            context.SaleableTokenCount = 2;
            context.SaleableTokens[0] = 300;
            context.SaleableTokens[1] = 500;
            // Entry 311 is the one the single journey discount query is expected to return; the
            // test below reads 0.75 back.
            context.DiscountRate[311] = 0.75f;
            return true;
        };
        // ASSERT_EQ needs a function returning void, which this helper is. A failure leaves the
        // helper, not the test that called it.
        ASSERT_EQ(Start(), 0);
    }

    // Starts as zeros, so if the hook had not run, comparisons with values such as station 12
    // would fail.
    struct {
        std::uint8_t TestMode;
        std::uint32_t EquipmentId;
        std::uint16_t StationCode, StationCode2, MetroLine;
        std::uint8_t ServiceProviderId, ApplicationOperatorCode, IsEnableCheckSam, EnableSamMac;
    } seenAtInit{};
    std::atomic<bool> bound{false};
};

TEST_F(CTicketProcessingTest, StartBindsTheFilesAndKeepsTheSaleableTokens) {
    StartReady();
    EXPECT_EQ(m_tp->GetTpState(), 0);
    EXPECT_TRUE(m_tp->IsEodOk());
    EXPECT_TRUE(bound.load());
    // Serial number keeps 12 bits, type 8, operator code 4.
    EXPECT_EQ(seenAtInit.EquipmentId, 0x234u + 8u * 4096u + 4u * 65536u);
    EXPECT_EQ(seenAtInit.StationCode, 12);
    EXPECT_EQ(seenAtInit.StationCode2, 12);
    EXPECT_EQ(seenAtInit.MetroLine, 3);
    EXPECT_EQ(seenAtInit.ServiceProviderId, 3);
    EXPECT_EQ(seenAtInit.ApplicationOperatorCode, 4);
    // Seeded with 1 to prove that the query replaces the content instead of appending: {1} must
    // become {300, 500}. The list version below is checked the same way.
    std::vector<std::int32_t> tokens{1};
    m_tp->GetSaleableTokens(tokens);
    EXPECT_EQ(tokens, (std::vector<std::int32_t>{300, 500}));
    // The user-interface bridge finds the same answers through its own interface.
    ITicketFares& fares = *m_tp;
    std::list<std::int32_t> listed{1};
    fares.GetSaleableTokens(listed);
    EXPECT_EQ(listed, (std::list<std::int32_t>{300, 500}));
    // The expected fare is 12050, where 12 is the station code checked above and 5 the first
    // argument. A query on another station's context would give a different number.
    EXPECT_EQ(fares.GetFareBetweenStation(5, 310), 12 * 1000 + 5 * 10 + 0);
    float rate = 0;
    m_tp->GetSingleJourneyDiscountRate(&rate);
    EXPECT_FLOAT_EQ(rate, 0.75f);
    // The fare query runs the automaton on the context of the station.
    EXPECT_EQ(m_tp->GetFareBetweenStation(5, 310), 12 * 1000 + 5 * 10 + 0);
    // No reload answer; the alarm cleared twice (files, then the library's initialisation).
    EXPECT_TRUE(Answers(0).empty());
    const auto signals = m_alarms.Signals();
    ASSERT_EQ(signals.size(), 2u);
    for (const auto& s : signals) {
        EXPECT_EQ(s.component, TT_COMP);
        EXPECT_EQ(s.alarm, 0);
        EXPECT_EQ(s.value, 0);
    }
    const std::string trace = Trace();
    EXPECT_NE(trace.find("TreatBeginUC - Saleable Token = $300"), std::string::npos);
    EXPECT_NE(trace.find("From .ini -> Metro Line = 3"), std::string::npos);
}

TEST_F(CTicketProcessingTest, FilesNotLoadedSetTheAlarmAndRefuseEveryOperation) {
    // File 6 is the black list, as the trace message checked below shows. A missing file does not
    // fail the start: Start still returns 0, but the library is not initialised, the alarm goes to
    // 1 and requests are refused.
    m_parameters.Remove(6);
    WriteSettings("");
    ASSERT_EQ(Start(), 0);
    EXPECT_FALSE(m_tp->IsEodOk());
    EXPECT_EQ(m_script.initializations.load(), 0);
    ASSERT_FALSE(m_alarms.Signals().empty());
    EXPECT_EQ(m_alarms.Get(TT_COMP, 0), 1);
    // The pointers passed below are valid on purpose. A null input is refused with the same 8, so
    // it would hide that the reason here is the files, which the trace confirms with "EOD not ok".
    const BeginRequest begin;
    const CardRequest card;
    const CreateCardRequest create;
    const std::int32_t number = 1;
    EXPECT_EQ(m_tp->BeginTransaction(&begin), 8);
    EXPECT_EQ(m_tp->EndTransaction(), 8);
    EXPECT_EQ(m_tp->Analysis(&number), 8);
    EXPECT_EQ(m_tp->GetCardInformation(&card), 8);
    EXPECT_EQ(m_tp->GetCSCCardInformation(&card), 8);
    EXPECT_EQ(m_tp->AddContract(&card, false), 8);
    EXPECT_EQ(m_tp->AddCSCContract(&card, false), 8);
    EXPECT_EQ(m_tp->CreateCard(&create), 8);
    EXPECT_EQ(m_tp->CreateCSCCard(&create), 8);
    // The output arguments carry recognisable values, because a refused query must leave them
    // alone: 7 stays in the vector, "kept" in the list and -1 in the rate. The fare query has no
    // output argument and returns 0 instead.
    std::vector<std::int32_t> tokens{7};
    m_tp->GetSaleableTokens(tokens);
    EXPECT_EQ(tokens, std::vector<std::int32_t>{7});
    std::list<SSpecialTicketName> specials{{1, 2, 3, "kept", "as is"}};
    static_cast<ITicketFares&>(*m_tp).GetSpecialTicketList(specials);
    // Has to be an ASSERT, since calling front() on an empty list is undefined.
    ASSERT_EQ(specials.size(), 1u);
    EXPECT_EQ(specials.front().firstName, "kept");
    EXPECT_EQ(m_tp->GetFareBetweenStation(5, 310), 0);
    float rate = -1;
    m_tp->GetSingleJourneyDiscountRate(&rate);
    EXPECT_EQ(rate, -1);
    const std::string trace = Trace();
    EXPECT_NE(trace.find("UpdateTPGsEODs - Error while retrieving E_CSC_BLACK_LIST_FILE"), std::string::npos);
    EXPECT_NE(trace.find("CanWeRunANewMacroFuntion - EOD not ok"), std::string::npos);
}

TEST_F(CTicketProcessingTest, UndecodableFileIsNotLoaded) {
    // The file is present but its three bytes cannot be decoded. The outcome is the same as for a
    // missing file, alarm 1 and EOD not ok; only the trace tells them apart, "decoding" here
    // against "retrieving" there.
    m_parameters.Set(5, {1, 2, 3});
    WriteSettings("");
    ASSERT_EQ(Start(), 0);
    EXPECT_FALSE(m_tp->IsEodOk());
    EXPECT_EQ(m_alarms.Get(TT_COMP, 0), 1);
    EXPECT_NE(Trace().find("UpdateTPGsEODs - Error while decoding E_FARE_PARAMETERS_AND_TABLES_FILE"),
              std::string::npos);
}

TEST_F(CTicketProcessingTest, OneOperationAtATimeAndNullInputsAreRefused) {
    StartReady();
    Gate gate;
    // A begin runs the library's initialisation, so blocking this hook keeps the first begin in
    // progress while the next two requests are tried. It is installed after StartReady because the
    // start runs the initialisation too and would hang on the closed gate.
    m_script.initialize = [&gate](TpgContext&) {
        gate.Wait();
        return true;
    };
    BeginRequest begin;
    begin.reader = 17;
    begin.testMode = 1;
    EXPECT_EQ(m_tp->BeginTransaction(&begin), 0);
    EXPECT_EQ(m_tp->BeginTransaction(&begin), 8);
    EXPECT_EQ(m_tp->EndTransaction(), 8);
    // The gate must open before WaitAnswer, as the begin cannot answer while its hook is waiting.
    gate.Open();
    const CKIVEvent answer = WaitAnswer(TP_OP_BEGIN);
    EXPECT_EQ(answer.GetStatus(), 1);
    const BeginRequest echoed = Tag<BeginRequest>(answer, kTpBeginAnswerTag);
    // The begin answer carries the request back byte for byte; reader 17 and test mode 1 were set
    // so that the comparison covers more than defaults.
    EXPECT_EQ(std::memcmp(&echoed, &begin, sizeof begin), 0);
    // An answer alone is not taken to mean that the component is idle. If the flag were still set,
    // the null inputs below would be refused for the running operation instead of for being null,
    // and EndTransaction would return 8 instead of 0.
    ASSERT_TRUE(testsupport::WaitFor([this] { return !m_tp->IsMacroRunning(); }));

    EXPECT_EQ(m_tp->GetCardInformation(nullptr), 8);
    EXPECT_EQ(m_tp->BeginTransaction(nullptr), 8);
    EXPECT_EQ(m_tp->CreateCard(nullptr), 8);
    EXPECT_EQ(m_tp->EndTransaction(), 0);
    EXPECT_EQ(WaitAnswer(TP_OP_END).GetStatus(), 1);
    const std::string trace = Trace();
    EXPECT_NE(trace.find("CanWeRunANewMacroFuntion - A macro is already running"), std::string::npos);
    EXPECT_NE(trace.find("CanWeRunANewMacroFuntion - MfInput failed"), std::string::npos);
    // Exactly one answer per accepted request.
    EXPECT_EQ(Answers(TP_OP_BEGIN).size(), 1u);
    EXPECT_EQ(Answers(TP_OP_END).size(), 1u);
}

TEST_F(CTicketProcessingTest, CardInformationAnswersTheRecordOfTheContext) {
    StartReady();
    m_script.cardInformation = [](TpgContext& context) {
        // The unary plus yields a temporary number, so EXPECT_EQ compares a value and does not
        // bind a reference to the structure's field.
        EXPECT_EQ(+context.CardType, 5);
        context.SerialNumberLsb = 0xA1B2C3D4;
        context.SerialNumberMsb = 0x01020304;
        context.FieldValue[TPF_FareProductType] = 310;
        context.FieldValue[TPF_PINCode] = 4321;
        context.FieldValue[TPF_AgentNumber] = 77;
        return true;
    };
    CardRequest request;
    request.requestNumber = 99;
    request.reader = 17;
    ASSERT_EQ(m_tp->GetCardInformation(&request), 0);
    const CKIVEvent answer = WaitAnswer(TP_OP_CARD_INFORMATION);
    EXPECT_EQ(answer.GetStatus(), 1);
    const CardInformationRecord record = Tag<CardInformationRecord>(answer, kTpCardAnswerTag);
    EXPECT_EQ(record.serialNumberLsb, 0xA1B2C3D4u);
    EXPECT_EQ(record.serialNumberMsb, 0x01020304u);
    EXPECT_EQ(record.productType, 310u);
    EXPECT_EQ(record.pinCode, 4321);
    EXPECT_EQ(record.tokenRead, 1);
    EXPECT_EQ(record.reader, 17u);
    EXPECT_EQ(m_tp->GetCardSerialNumberLsb(), 0xA1B2C3D4u);
    EXPECT_EQ(m_tp->GetCardSerialNumberMsb(), 0x01020304u);
    // The tool was set up for the token dispenser before the library ran.
    EXPECT_TRUE(m_proxy.Transactions().empty());
    const std::string trace = Trace();
    EXPECT_NE(trace.find("Agent Number = 77"), std::string::npos);
    EXPECT_EQ(trace.find("4321"), std::string::npos);  // the PIN never reaches the trace
    EXPECT_NE(trace.find("End of TreatMF01_CardInformation() - TPG ='99'"), std::string::npos);
}

TEST_F(CTicketProcessingTest, FailedForcedCheckAnswersZerosWithoutReadingTheCard) {
    StartReady();
    // Flag 1 in the request asks for the forced check. When it fails, the card information hook
    // must not run at all, which the count of 0 below proves.
    m_script.forceCheck = [] { return false; };
    CardRequest request;
    request.reader = 15;
    request.flag = 1;
    ASSERT_EQ(m_tp->GetCardInformation(&request), 0);
    const CKIVEvent answer = WaitAnswer(TP_OP_CARD_INFORMATION);
    EXPECT_EQ(answer.GetStatus(), 0);
    const CardInformationRecord record = Tag<CardInformationRecord>(answer, kTpCardAnswerTag);
    const CardInformationRecord zeros{};
    // The whole record is compared, so even the request's reader number must be missing: the
    // reader field is 0 here, not 15.
    EXPECT_EQ(std::memcmp(&record, &zeros, sizeof record), 0);
    EXPECT_EQ(m_script.cardInformations.load(), 0);
    const std::string trace = Trace();
    EXPECT_NE(trace.find("In Get CardInformation - ForceCheckCard failed!"), std::string::npos);
    EXPECT_EQ(trace.find("Error while Stopping FRONT_READER_COMP Supervision"), std::string::npos);
}

// The front reader as a component: its forced card checks counted.
class CheckingFrontReader : public IComponent, public ICscReader {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }
    int SmartIso(std::uint32_t, std::uint16_t, const std::uint8_t*, std::uint16_t*, std::uint8_t*) override {
        return 3;
    }
    int StartSupervision() override { return 0; }
    int StopSupervision() override { return 0; }
    int WriteBlock(const std::uint8_t*, std::uint32_t, std::uint32_t) override { return 3; }
    // The 0 returned here counts as success: the hook in the next test passes on the tool's
    // result, after which the card is read and the answer has status 1. The counter is atomic
    // because the check may be counted on another thread than the test's.
    int ForceCheckCard() override {
        ++checks;
        return 0;
    }
    std::atomic<int> checks{0};
};

TEST_F(CTicketProcessingTest, ForcedCheckGoesToTheRequestsReaderEvenAsTheFirstOperation) {
    CheckingFrontReader front;
    m_mode.components[FRONT_READER_COMP] = &front;
    StartReady();
    // Goes through the tool the component handed to the library, so the count on the front reader
    // shows that the tool was already directed to reader 15 when the check ran, with no earlier
    // operation to set it up.
    m_script.forceCheck = [this] { return m_script.tool.load()->ForceCheckCard(); };
    CardRequest request;
    request.reader = 15;
    request.flag = 1;
    ASSERT_EQ(m_tp->GetCardInformation(&request), 0);
    EXPECT_EQ(WaitAnswer(TP_OP_CARD_INFORMATION).GetStatus(), 1);
    EXPECT_EQ(front.checks.load(), 1);
    EXPECT_EQ(m_script.cardInformations.load(), 1);
    EXPECT_EQ(Trace().find("Error while Stopping FRONT_READER_COMP Supervision"), std::string::npos);
}

TEST_F(CTicketProcessingTest, BlackListedCardIsReportedAndWrittenOnlyWhenNotYetBlocked) {
    StartReady();
    // The blocked card comes first, so transactions[0] below belongs to a card that needed no
    // write. Both passes must produce a transaction, but only the second, with the flag clear,
    // adds to blockWrites.
    for (const int alreadyBlocked : {1, 0}) {
        m_script.cardInformation = [alreadyBlocked](TpgContext& context) {
            context.RefuseCode = 35;
            context.ListCode = 0x0B0C;
            context.SerialNumberLsb = 0x11111111;
            context.SerialNumberMsb = 0x22222222;
            context.FieldValue[TPF_BlockingFlag] = alreadyBlocked;
            context.FieldValue[TPF_TestFlag] = 1;
            context.FieldValue[TPF_FareProductType] = 310;
            context.FieldValue[TPF_FAT2_SequenceNumber] = 0x33;
            context.FieldValue[TPF_OperatorCode] = 5;
            context.FieldValue[TPF_AgentNumber] = 0x0102;
            context.FieldValue[TPF_AgentType] = 6;
            return true;
        };
        CardRequest request;
        request.reader = 17;
        ASSERT_EQ(m_tp->GetCardInformation(&request), 0);
        // The second argument is the number of answers already received, which must be passed
        // over: 0 in the first pass and 1 in the second.
        WaitAnswer(TP_OP_CARD_INFORMATION, alreadyBlocked ? 0 : 1);
        ASSERT_TRUE(testsupport::WaitFor([this] { return !m_tp->IsMacroRunning(); }));
    }
    EXPECT_EQ(m_script.blockWrites.load(), 1);  // only the card whose flag was clear
    const auto transactions = m_proxy.Transactions();
    ASSERT_EQ(transactions.size(), 2u);
    const std::vector<std::uint8_t>& t = transactions[0];
    ASSERT_EQ(t.size(), 515u);
    // The fields are packed without padding, with 32-bit values at offsets such as 18, 22 and 29.
    // Copying with memcpy avoids a misaligned read; the bytes are taken in the order of the
    // machine running the test.
    const auto u32 = [&t](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, &t[at], 4);
        return v;
    };
    const auto u16 = [&t](std::size_t at) {
        std::uint16_t v;
        std::memcpy(&v, &t[at], 2);
        return v;
    };
    EXPECT_EQ(u32(0), 1u);
    EXPECT_EQ(t[17], 9);
    // The upper half of the serial number comes before the lower half in the transaction, so the
    // two different patterns would expose a swap.
    EXPECT_EQ(u32(18), 0x22222222u);
    EXPECT_EQ(u32(22), 0x11111111u);
    EXPECT_EQ(t[26], 1);
    EXPECT_EQ(u16(27), 310);
    EXPECT_EQ(u32(29), 0x33u);
    EXPECT_EQ(t[33], 5);
    EXPECT_EQ(u16(34), 0x0B0C);
    EXPECT_EQ(t[36], 12);
    EXPECT_EQ(u16(37), 0x0102);
    EXPECT_EQ(t[39], 6);
    // These two loops cover the bytes not checked above, 475 from offset 40 and 13 from offset 4,
    // so the full 515 bytes are fixed. ASSERT stops at the first wrong byte and prints its offset.
    for (std::size_t i = 40; i < t.size(); ++i) ASSERT_EQ(t[i], 0) << i;
    for (std::size_t i = 4; i < 17; ++i) ASSERT_EQ(t[i], 0) << i;
    const auto changes = m_proxy.StatusChanges();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].message, 85);
    EXPECT_EQ(changes[0].first, 85);
    EXPECT_EQ(changes[0].second, 1);
    EXPECT_NE(Trace().find("Ticket Black Listed bit is already set !"), std::string::npos);
}

// Whatever a library operation throws, even what is no standard exception, the
// request gets its failed answer and the next operation is accepted.
TEST_F(CTicketProcessingTest, EveryHandlerAnswersWhateverIsThrown) {
    StartReady();
    // Throws an int, which a handler for std::exception would not catch. The return type is
    // spelled out because a body that only throws would otherwise deduce void and not fit a hook
    // that yields bool.
    const auto thrower = [](TpgContext&) -> bool { throw 42; };
    // Makes the begin throw, since a begin runs the initialisation. It must follow StartReady,
    // whose own start needs a working hook.
    m_script.initialize = thrower;
    m_script.analysis = thrower;
    m_script.cardInformation = thrower;
    m_script.createCard = thrower;
    // This hook takes an extra bool, so it cannot share the thrower above.
    m_script.addContract = [](TpgContext&, bool) -> bool { throw 'x'; };
    const BeginRequest begin;
    const std::int32_t number = 1;
    CardRequest card;
    card.reader = 17;
    CreateCardRequest sale;
    sale.fareProduct = 310;
    struct Case {
        const char* name;
        std::int16_t operation;
        std::function<std::uint16_t()> request;
    };
    const Case cases[] = {
        {"begin", TP_OP_BEGIN, [&] { return m_tp->BeginTransaction(&begin); }},
        {"analysis", TP_OP_ANALYSIS, [&] { return m_tp->Analysis(&number); }},
        {"card information", TP_OP_CARD_INFORMATION, [&] { return m_tp->GetCardInformation(&card); }},
        {"create card", TP_OP_CREATE_CARD, [&] { return m_tp->CreateCard(&sale); }},
        {"add contract", TP_OP_ADD_CONTRACT, [&] { return m_tp->AddContract(&card, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted before the request is sent; counted afterwards, a quick answer could be taken
        // for an old one and WaitAnswer would wait for another that does not come.
        const std::size_t before = Answers(c.operation).size();
        ASSERT_EQ(c.request(), 0);
        EXPECT_EQ(WaitAnswer(c.operation, before).GetStatus(), 0);
        ASSERT_TRUE(testsupport::WaitFor([this] { return !m_tp->IsMacroRunning(); }));
    }
    // After five failed operations in a row the component must still accept a request and answer
    // it with status 1.
    ASSERT_EQ(m_tp->EndTransaction(), 0);
    EXPECT_EQ(WaitAnswer(TP_OP_END).GetStatus(), 1);
}

TEST_F(CTicketProcessingTest, AnalysisContractAndSaleAnswerTheirRecords) {
    StartReady();
    m_script.analysis = [](TpgContext& context) {
        context.RefuseCode = 202;
        context.AdjustmentAmount = 40;
        return true;
    };
    const std::int32_t number = 5;
    ASSERT_EQ(m_tp->Analysis(&number), 0);
    const AnalysisRecord analysis = Tag<AnalysisRecord>(WaitAnswer(TP_OP_ANALYSIS), kTpAnalysisAnswerTag);
    EXPECT_EQ(analysis.resultCode, 202);
    EXPECT_EQ(analysis.adjustmentAmount, 40);
    // Tells the receiver that the amount is present; here the hook supplied 40.
    EXPECT_EQ(analysis.adjustmentFilled, 1);
    ASSERT_TRUE(testsupport::WaitFor([this] { return !m_tp->IsMacroRunning(); }));

    CreateCardRequest sale;
    sale.fareProduct = 310;
    sale.salePrice = 30;
    sale.finalPrice = 25;
    sale.testCard = 1;
    sale.rejectCode = 7;
    std::atomic<bool> saleSeen{false};
    m_script.createCard = [&saleSeen](TpgContext& context) {
        // Checks that the sale request reached the context before the library ran, including
        // rejectCode 7 as RequestRejectCode. The result goes into an atomic, which the test reads
        // once the answer has arrived.
        saleSeen = context.SaleFareProduct == 310 && context.SalePrice == 30 && context.FinalPrice == 25 &&
                   context.SaleTestCard == 1 && context.RequestRejectCode == 7 && context.TmoMode == 0;
        context.FieldValue[TPF_FareProductType] = 310;
        return true;
    };
    ASSERT_EQ(m_tp->CreateCard(&sale), 0);
    const CKIVEvent created = WaitAnswer(TP_OP_CREATE_CARD);
    EXPECT_EQ(created.GetStatus(), 1);
    // A sale answers with its status alone, while the analysis before it and the contracts after
    // it carry a tagged record.
    EXPECT_EQ(created.GetUsedLength(), 0);
    EXPECT_TRUE(saleSeen.load());
    ASSERT_TRUE(testsupport::WaitFor([this] { return !m_tp->IsMacroRunning(); }));

    CardRequest request;
    request.reader = 17;
    ASSERT_EQ(m_tp->AddContract(&request, true), 0);
    const ContractRecord contract = Tag<ContractRecord>(WaitAnswer(TP_OP_ADD_CONTRACT), kTpContractAnswerTag);
    // This test installs no contract hook; 310 is the product type that the createCard hook wrote
    // into the context.
    EXPECT_EQ(contract.card.productType, 310u);
    EXPECT_EQ(contract.writeResult, 1u);
    // The request named reader 17, but the contract answer leaves the reader field at 0, unlike
    // the card information answer.
    EXPECT_EQ(contract.card.reader, 0u);
    ASSERT_TRUE(testsupport::WaitFor([this] { return !m_tp->IsMacroRunning(); }));

    ASSERT_EQ(m_tp->AddCSCContract(&request, false), 0);
    // The CSC variant answers under its own operation code, yet its record has the same tag and
    // layout as the plain contract.
    const CKIVEvent csc = WaitAnswer(TP_OP_CSC_ADD_CONTRACT);
    EXPECT_EQ(csc.GetStatus(), 1);
    EXPECT_EQ(Tag<ContractRecord>(csc, kTpContractAnswerTag).writeResult, 1u);
}

TEST_F(CTicketProcessingTest, BlockListCheckWithoutEntriesAnswersNotListed) {
    StartReady();
    // The 0 returned here only means that the request was accepted. The result may be read once
    // the answer is in; its status 1 says that the check was carried out, and the list code 0 that
    // the card was not found.
    EXPECT_EQ(m_tp->CheckCardInBlockList(1234), 0);
    const CKIVEvent answer = WaitAnswer(TP_OP_BLOCK_LIST);
    EXPECT_EQ(answer.GetStatus(), 1);
    EXPECT_EQ(m_tp->GetBlockListCode(), 0);
}

TEST_F(CTicketProcessingTest, SamMacWithoutTheCheckTurnsTheCheckOn) {
    // The settings contradict each other: the MAC is on and the check it depends on is off. The
    // component resolves this by raising the check to 1 in its own settings as well as in the
    // context, and notes it in the trace.
    StartReady("EnableSamMac=1\nIsEnableCheckSam=0\n");
    EXPECT_EQ(seenAtInit.EnableSamMac, 1);
    EXPECT_EQ(seenAtInit.IsEnableCheckSam, 1);
    EXPECT_EQ(m_tp->Settings().isEnableCheckSam, 1);
    EXPECT_NE(Trace().find("EnableSamMac without IsEnableCheckSam"), std::string::npos);
}

TEST_F(CTicketProcessingTest, ReloadWaitsForTheRunningOperation) {
    StartReady();
    Gate gate;
    std::atomic<bool> inCard{false};
    m_script.cardInformation = [&](TpgContext& context) {
        inCard = true;
        gate.Wait();
        // Written after the gate opens, when the reload is already queued. Finding 5 in the answer
        // shows that the operation finished on its own context before the reload touched it.
        context.SerialNumberLsb = 5;
        return true;
    };
    CardRequest request;
    request.reader = 17;
    ASSERT_EQ(m_tp->GetCardInformation(&request), 0);
    // Makes sure the operation is inside its hook before the reload is requested; otherwise the
    // reload might not meet a running operation and the test would prove nothing.
    ASSERT_TRUE(testsupport::WaitFor([&] { return inCard.load(); }));
    const int before = m_script.initializations.load();
    EXPECT_EQ(m_tp->ReloadConfig(), 0);  // queued, returns at once
    EXPECT_EQ(m_script.initializations.load(), before);
    gate.Open();
    EXPECT_EQ(Tag<CardInformationRecord>(WaitAnswer(TP_OP_CARD_INFORMATION), kTpCardAnswerTag).serialNumberLsb, 5u);
    // Exactly one more initialisation, run once the card operation has ended. It gives no begin
    // answer, as the last check confirms, because nobody requested a begin.
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_script.initializations.load() == before + 1; }));
    EXPECT_TRUE(Answers(TP_OP_BEGIN).empty());
}

}  // namespace
