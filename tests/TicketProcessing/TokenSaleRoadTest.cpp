// A token sold end to end in one process: the real dispatcher, the parameters
// component on signed paramgen files, the token-dispenser service on
// libSimPeripherals.so and the ticket-processing component on the built
// libPivrel.so, which signs the token through the signing library beside it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Appli/src/application/TpRequests.h"
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/sales/CFareProduct.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "Data/CMaintenanceCounter.h"
#include "Data/CParameters.h"
#include "KivBase/IComponentFactory.h"
#include "kivtools/CContextFile.h"
#include "platform/Library.h"
#include "Services/Inta/DispenserCodes.h"
#include "Services/mediadispenser/CMediaDispenser.h"
#include "tests/support/SimDriverControl.h"
#include "tests/support/TestService.h"
#include "tests/support/TokenPages.h"
#include "tests/TicketProcessing/TicketProcessingFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int32_t kTokenReader = CST_DISPENSER_COMP;
// A blank token: its serial in pages 0 and 1 (serial high part 0x01f6e5, low part 0xd4b2a104).
constexpr const char* kBlankToken =
    "04a1b2c3d4e5f60100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "00000000000000000000";

class TokenSaleRoadTest : public tptest::TicketProcessingFixture {
protected:
    TokenSaleRoadTest() {
        CContextFile::SetNormalPath("..\\Data\\Context");
        CContextFile::SetBackupPath("D:\\KIV\\Data");
        for (const char* library : {KIV_PIVREL_LIBRARY, KIV_SIGNING_LIBRARY})
            fs::copy_file(library, m_root.Bin() / fs::path(library).filename());
        fs::copy_file(testsupport::SimPeripheralsPath(), m_root.Bin() / "libSimPeripherals.so");
        m_key = m_root.WriteFile("Data/Keys/security.key", "00112233445566778899AABBCCDDEEFF0011223344556677\n");
    }
    ~TokenSaleRoadTest() override {
        if (m_tp) m_tp->Stop();
        m_tp.reset();
        if (m_dispenser) m_dispenser->Stop();
    }

    // The parameter files signed, and the parameters component that loads them.
    void InstallParameters(const std::string& blackList) {
        fs::create_directories(m_root.Path() / "Data/Version");
        const auto sign = [this](const std::string& name, const paramgen::Bytes& bytes) {
            ASSERT_TRUE(paramgen::WriteSigned((m_root.Path() / "Data/Version" / name).string(), bytes,
                                              (m_root.Bin() / "libCorvasec.so").string(), m_key.string()));
        };
        sign("afcsosp.008", paramgen::EncodeOverall(paramgen::Parse("line=1 stops=3 stations=1:A,2:B,12:C")));
        // Products 310 and 311 ask for the black list (bit 11 of the option flags).
        sign("ppfatab.005", paramgen::EncodeFareParameters(paramgen::Parse(
                                "grid=0,6,14,0,8,0 products=310,311 def.310=3:2048:2 def.311=3:2048:2 "
                                "group.310=6:0:0 options.310=1/0/X group.311=7:0:0 options.311=1/8/SJT")));
        sign("ppspagl.001", paramgen::EncodeAgentList({paramgen::Parse("id=5 pin=1234")}));
        sign("pspblk1.006", paramgen::EncodeBlackList(paramgen::Parse(blackList)));
        m_parameters = std::make_unique<CParameters>(PARAM_COMP);
        ASSERT_EQ(m_parameters->Start(), 0);
        for (const char16_t* name : {u"afcsosp.008", u"ppfatab.005", u"ppspagl.001", u"pspblk1.006"})
            ASSERT_EQ(m_parameters->LoadFile(name), 0);
        m_mode.components[PARAM_COMP] = m_parameters.get();
    }

    // The token dispenser with one token under its reader.
    void StartDispenser() {
        m_root.WriteFile("Data/Parameters/TokenDispenser.ini",
                         "[" + std::string(CMediaDispenser::kSection) + "]\nDllPath=" +
                             (m_root.Bin() / "libSimPeripherals.so").string() + "\nTraceLevel=5\n[TokenDispenser]\n");
        m_counters.Start();
        m_mode.components[MAINTENANCE_COUNTER_COMP] = &m_counters;
        m_dispenser = MakeOwned<CMediaDispenser>(CST_DISPENSER_COMP);
        m_dispenser->SetSmartIsoWait(10s);
        ASSERT_EQ(m_dispenser->Start(), 0);
        m_mode.components[CST_DISPENSER_COMP] = m_dispenser.get();
        ASSERT_TRUE(m_sim.Ok(std::string("device 0 token pages ") + kBlankToken));
        m_dispenserEvents.Clear();
        ASSERT_EQ(m_dispenser->DistributeMedia(1, 3, 1), 0);
        ASSERT_TRUE(m_dispenserEvents.WaitFor(RETURN_EVENT, dispenser::DISPENSER_EVT_USERTYPE_CD_DISTRIBUTE));
    }

    // The component on the built library, with the signing key loaded into the library beside it.
    void StartTicketProcessing() {
        m_signer.Load((m_root.Bin() / "libCorvasec.so").string());
        m_checkData = m_signer.Symbol<CheckData>("SecurityCheckData");
        const auto loadKey = m_signer.Symbol<int (*)(const char*, unsigned char*)>("SecurityLoadKEY");
        unsigned char loaded = 0;
        ASSERT_TRUE(loadKey != nullptr && loadKey(m_key.string().c_str(), &loaded) == 1);
        WriteSettings("DllName=..\\bin\\Pivrel.dll\nDllVersion=5.5.2\nMetroLine=1\n");
        ASSERT_EQ(Start(false), 0);
        const BeginRequest begin;
        ASSERT_EQ(m_tp->BeginTransaction(&begin), 0);
        (void)WaitAnswer(TP_OP_BEGIN);
    }

    CardInformationRecord CardInformation(std::size_t skip = 0) {
        CardRequest request;
        request.reader = kTokenReader;
        EXPECT_EQ(m_tp->GetCardInformation(&request), 0);
        return Tag<CardInformationRecord>(WaitAnswer(TP_OP_CARD_INFORMATION, skip), kTpCardAnswerTag);
    }

    // The token's 16 pages as the simulator holds them.
    std::vector<std::uint8_t> TokenPages() { return testsupport::TokenPagesOf(m_sim.Send("device 0 token pages")); }

    using CheckData = int (*)(const unsigned char*, unsigned int, const unsigned char*, unsigned char*);
    std::filesystem::path m_key;
    std::unique_ptr<CParameters> m_parameters;
    CMaintenanceCounter m_counters{MAINTENANCE_COUNTER_COMP};
    OwnedPtr<CMediaDispenser> m_dispenser;
    devicetest::DeviceEventLog m_dispenserEvents{CST_DISPENSER_COMP, {RETURN_EVENT, AUTO_EVENT}};
    testsupport::SimDriverControl m_sim{"TokenDispenser"};
    platform::Library m_signer;
    CheckData m_checkData = nullptr;
};

TEST_F(TokenSaleRoadTest, ATokenIsSoldSignedAndReadBack) {
    InstallParameters("tokens=0x123:0x456:20");
    StartDispenser();
    StartTicketProcessing();

    const CardInformationRecord blank = CardInformation();
    EXPECT_EQ(blank.refuseCode, 0);
    EXPECT_EQ(blank.serialNumberLsb, 0xd4b2a104u);
    EXPECT_EQ(blank.serialNumberMsb, 0x01f6e5u);

    CreateCardRequest sale;
    sale.fareProduct = 311;
    sale.salePrice = 10;
    sale.finalPrice = 10;
    ASSERT_EQ(m_tp->CreateCard(&sale), 0);
    EXPECT_EQ(WaitAnswer(TP_OP_CREATE_CARD).GetStatus(), 1);
    CardRequest write;
    write.reader = kTokenReader;
    ASSERT_EQ(m_tp->AddContract(&write, false), 0);
    EXPECT_EQ(WaitAnswer(TP_OP_ADD_CONTRACT).GetStatus(), 1);

    // The product 311 and its price, the validity end (the end of the business day), copy 2 with sequence 1.
    const std::vector<std::uint8_t> p = TokenPages();
    ASSERT_EQ(p.size(), 64u);
    EXPECT_EQ(p[16], 311 & 0xFF);
    EXPECT_EQ(p[17] >> 6, 311 >> 8);
    EXPECT_EQ(p[24], 10) << "the price paid";
    EXPECT_NE(p[20] | p[21], 0) << "the validity's end date";
    EXPECT_EQ(p[52], 1) << "status sold, in copy 2";
    EXPECT_EQ(p[53], 1) << "sequence 1";
    EXPECT_EQ(p[41], 0) << "copy 1 untouched";
    // The MAC of pages 7 and 8 is the signing library's over the token's signed data.
    const auto data = testsupport::TokenSignedData(p);
    const auto mac = testsupport::TokenMac(p);
    unsigned char valid = 0;
    ASSERT_NE(m_checkData, nullptr);
    EXPECT_EQ(m_checkData(data.data(), data.size(), mac.data(), &valid), 1);
    EXPECT_EQ(valid, 1);

    // A second card information reads it back.
    const CardInformationRecord sold = CardInformation(1);
    EXPECT_EQ(sold.refuseCode, 0);
    EXPECT_EQ(sold.productType, 311u);
    EXPECT_EQ(sold.issuingStatus, 1);
    EXPECT_EQ(sold.fareValue, 10u);
    EXPECT_TRUE(m_proxy.StatusChanges().empty());
}

TEST_F(TokenSaleRoadTest, ABlackListedTokenIsWrittenBlockedAndReported) {
    // The token's serial inside a range (its own serial entry differs by one).
    InstallParameters("tokens=0x01f6e5:0xd4b2a105:20 tokenranges=0x01f6e0:0xd4b2a100:0x01f6f0:0xd4b2a1ff:33");
    StartDispenser();
    StartTicketProcessing();
    const CardInformationRecord record = CardInformation();
    EXPECT_EQ(record.refuseCode, 35);
    // Blocked on the token: status 5 and reject code 35, in the copy written next.
    const std::vector<std::uint8_t> p = TokenPages();
    EXPECT_EQ(p[25], 35);
    EXPECT_EQ(p[52], 5);
    // Reported to the central system.
    ASSERT_TRUE(testsupport::WaitFor([&] { return !m_proxy.StatusChanges().empty(); }));
    EXPECT_EQ(m_proxy.StatusChanges()[0].message, kTpBlackListedStatus);
    ASSERT_EQ(m_proxy.Transactions().size(), 1u);
    EXPECT_EQ(m_proxy.Transactions()[0][17], 9);
}

// A resale of a token sold once and never used (its old copy passes at a gate),
// torn by the simulator after each page of its write: a sale that failed, and
// whose money is therefore paid back, never leaves the new product under a valid MAC.
TEST_F(TokenSaleRoadTest, ATornSaleNeverLeavesATokenThatReadsAsTheNewSale) {
    InstallParameters("tokens=0x123:0x456:20");
    StartDispenser();
    StartTicketProcessing();
    std::size_t reads = 0;
    std::size_t sales = 0;
    std::size_t writes = 0;
    std::size_t begins = 1;
    const auto sell = [&](std::uint16_t product, std::int32_t price) {
        (void)CardInformation(reads++);
        CreateCardRequest sale;
        sale.fareProduct = product;
        sale.salePrice = price;
        sale.finalPrice = price;
        EXPECT_EQ(m_tp->CreateCard(&sale), 0);
        EXPECT_EQ(WaitAnswer(TP_OP_CREATE_CARD, sales++).GetStatus(), 1);
        CardRequest write;
        write.reader = kTokenReader;
        EXPECT_EQ(m_tp->AddContract(&write, false), 0);
        return WaitAnswer(TP_OP_ADD_CONTRACT, writes++).GetStatus() == 1;
    };
    // The token reads as the new sale: its product and price under a MAC that the signing library accepts.
    const auto readsAsNewSale = [this](const std::vector<std::uint8_t>& p) {
        const auto data = testsupport::TokenSignedData(p);
        const auto mac = testsupport::TokenMac(p);
        unsigned char valid = 0;
        const bool signedOk = m_checkData(data.data(), data.size(), mac.data(), &valid) == 1 && valid == 1;
        return signedOk && p[16] == (310 & 0xFF) && p[24] == 14;
    };
    ASSERT_NE(m_checkData, nullptr);
    ASSERT_TRUE(sell(311, 10));
    const std::vector<std::uint8_t> old = TokenPages();
    std::string oldHex;
    for (const std::uint8_t b : old) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", b);
        oldHex += digits;
    }
    int sold = 0;
    for (int tear = 0; tear <= 9; ++tear) {
        SCOPED_TRACE(tear);
        ASSERT_TRUE(m_sim.Ok("device 0 token pages " + oldHex));
        const BeginRequest begin;
        ASSERT_EQ(m_tp->BeginTransaction(&begin), 0);
        (void)WaitAnswer(TP_OP_BEGIN, begins++);
        // Armed before the sale: it waits for the sale's writes.
        ASSERT_TRUE(m_sim.Ok("device 0 token tear " + std::to_string(tear)));
        const bool written = sell(310, 14);
        const std::vector<std::uint8_t> p = TokenPages();
        EXPECT_EQ(readsAsNewSale(p), written);
        if (written) ++sold;
    }
    EXPECT_GE(sold, 1);
}

class Lines : public IAutomatonTrace {
public:
    void Line(int, const std::string&) override {}
};

// The application's records on the same road: a fare product of the token's
// product gives the inputs, and the answers fill its ticket.
TEST_F(TokenSaleRoadTest, AFareProductSellsTheTokenAndTheAnswersFillItsTicket) {
    InstallParameters("tokens=0x123:0x456:20");
    StartDispenser();
    StartTicketProcessing();
    m_mode.machineType = 1;  // the token machine's records

    CTransactionInfo transaction(nullptr);
    TransactionComponents components;
    components.counters = &m_counters;
    transaction.SetComponents(components);
    transaction.Reset();
    transaction.SetTransactionKind(31);
    CFareTicket model(GetDefaultSlotMediaKind(), CST_DISPENSER_COMP);
    model.SetProductCode(311);
    model.SetPrices(10, 0, 12, 0, 0);
    transaction.AddFareProduct({CFareProduct(model, 1)});
    ASSERT_NE(transaction.GetCurrentFareProduct(), nullptr);
    Lines lines;
    TpRequests requests(m_tp.get(), transaction, lines);

    ASSERT_TRUE(requests.CallTpCardInformation(CST_DISPENSER_COMP, 0));
    const auto card = Tag<CardInformationRecord>(WaitAnswer(TP_OP_CARD_INFORMATION), kTpCardAnswerTag);
    ASSERT_TRUE(transaction.ApplyCardInformationResult(&card));
    std::uint32_t issueSequence = 0;
    ASSERT_TRUE(transaction.FillCreateCardRequest(issueSequence));
    ASSERT_TRUE(requests.CallTpCreateCard());
    EXPECT_EQ(WaitAnswer(TP_OP_CREATE_CARD).GetStatus(), 1);
    ASSERT_TRUE(requests.CallTpAddContract(0));
    const CKIVEvent answer = WaitAnswer(TP_OP_ADD_CONTRACT);
    EXPECT_EQ(answer.GetStatus(), 1);
    const auto contract = Tag<ContractRecord>(answer, kTpContractAnswerTag);
    ASSERT_TRUE(transaction.ApplyAddContractResult(&contract));
    ASSERT_TRUE(transaction.SetCurrentTicketIssued(true));

    const IFareTicket* ticket = transaction.GetCurrentFareTicket();
    ASSERT_NE(ticket, nullptr);
    std::uint32_t lsb = 0;
    std::uint32_t msb = 0;
    ticket->GetSerialNumber(lsb, msb);
    EXPECT_EQ(lsb, 0xd4b2a104u);
    EXPECT_EQ(msb, 0x01f6e5u);
    EXPECT_EQ(ticket->GetSequenceNumber(), 1u);
    EXPECT_EQ(ticket->GetProductCode(), 311u);
    EXPECT_NE(ticket->GetExpiryDate(), 0u);
    EXPECT_EQ(ticket->GetFinalPrice(), 12);
    EXPECT_EQ(ticket->GetFarePrice(), 10);
    EXPECT_EQ(transaction.GetIssuedTicketCount(), 1u);
    // The token holds the price the fare product gave as the sale price.
    EXPECT_EQ(TokenPages()[24], 10);
}

}  // namespace
