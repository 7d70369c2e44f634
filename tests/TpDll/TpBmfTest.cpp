// The fare tables built from paramgen's records: the journey table, the
// saleable tokens, the special tickets, and the build's refusals.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestRoot.h"
#include "tests/TpDll/TpCoreFixture.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tptables/BmfLookups.h"
#include "TpDll/tptables/BmfTables.h"
#include "TpDll/tptables/TpBuiltInTables.h"
#include "TpDll/tptables/TpTables.h"
#include "TpDll/tpval/TpRefuse.h"

// The context is packed: the checks read its fields by value (unary +), never through a reference.

namespace tptest {
namespace {

class TpBmfTest : public CoreFixture {
protected:
    void TearDown() override {
        // One test installs a block held in a local vector; the pointer is dropped here so that a
        // later test does not read freed memory.
        TP_SetBuiltInTableBlock(nullptr);
        CoreFixture::TearDown();
    }
    // Initialises on records of these descriptions.
    std::uint16_t InitOn(const std::string& overall, const std::string& fare, std::uint8_t equipmentType = 0) {
        // The new records are bound before the run, because the initialisation builds its tables
        // through the context's pointers. A second call destroys the previous records, so pointers
        // taken from m_other earlier are no longer valid.
        m_other = std::make_unique<ParamRecords>(overall, fare);
        m_other->Bind(Ctx());
        Ctx().EquipmentType = equipmentType;
        Ctx().MetroLine = 1;
        return Run(16);
    }
    std::u16string Text(std::int32_t offset) {
        // The offset counts bytes from the start of the context. Text ends at a zero unit or after
        // 16 units, so a full-length text needs no terminator.
        const auto* p = reinterpret_cast<const std::uint8_t*>(&Ctx()) + offset;
        std::u16string text;
        for (unsigned i = 0; i < 16 && BmfGet16(p + 2 * i) != 0; ++i)
            text += static_cast<char16_t>(BmfGet16(p + 2 * i));
        return text;
    }
    std::unique_ptr<ParamRecords> m_other;
};

TEST_F(TpBmfTest, TheJourneyTableComesFromTheRecords) {
    ASSERT_EQ(Run(16), COMMAND_OK);
    struct Case {
        std::uint16_t a, b;
        std::uint32_t fare;
    };
    // The grid holds the upper triangle by rows: 1-1, 1-2, 1-3, 2-2, 2-3, 3-3 are 10, 20, 30, 11,
    // 21, 12. Journey 2-1 is looked up as 1-2, so both directions cost 20. Stops 4 and 255 are
    // unknown and cost 0.
    for (const Case& c :
         {Case{1, 1, 10}, Case{1, 2, 20}, Case{2, 1, 20}, Case{1, 3, 30}, Case{3, 1, 30}, Case{2, 2, 11},
          Case{2, 3, 21}, Case{3, 2, 21}, Case{3, 3, 12}, Case{1, 4, 0}, Case{255, 1, 0}}) {
        SCOPED_TRACE(c.a * 10 + c.b);
        EXPECT_EQ(BMF_FareBetweenStops(c.a, c.b, 1, 4), c.fare);
    }
    EXPECT_EQ(BMF_FareBetweenStops(1, 2, 7, 1), 0u);
    EXPECT_EQ(BMF_CountLines(), 1u);
    EXPECT_EQ(BMF_StopPosition(1, 3), 2);
    EXPECT_EQ(BMF_StopPosition(1, 9), 255);
    char name[13];
    BMF_StopName(1, 2, name);
    EXPECT_STREQ(name, "Beta");
    BMF_StopName(1, 9, name);
    EXPECT_STREQ(name, "XXXXX");
    EXPECT_EQ(BmfGet16(BMF_HighestStop(1)), 3);
    EXPECT_EQ(BMF_FirstLineStopCode(0), 1);
    EXPECT_NE(+Ctx().FareTable, nullptr);
}

TEST_F(TpBmfTest, StopsOutOfCodeOrderAreOrderedByPosition) {
    ASSERT_EQ(InitOn("line=1 stops=3 stations=3:C,1:A,2:B", kDefaultFare), COMMAND_OK);
    // Stop 3 is listed first, so its journey to stop 1 takes the grid's second figure, 20. Stop 2
    // is at position 2, and its journey to stop 3 at position 0 takes the third figure, 30.
    EXPECT_EQ(BMF_FareBetweenStops(3, 1, 1, 1), 20u);  // positions 0 and 1
    EXPECT_EQ(BMF_FareBetweenStops(1, 3, 1, 1), 20u);
    EXPECT_EQ(BMF_FareBetweenStops(2, 3, 1, 1), 30u);
}

TEST_F(TpBmfTest, TheBuildRefusesWhatItCannotHold) {
    struct Case {
        const char* overall;
        const char* fare;
        std::uint8_t refusal;
    };
    // Three stops need 3 * 4 / 2 = 6 fares, and the first grid has five. The next two cases give
    // too many grids, five, and too many options for one product, ten. These limits end in 167; a
    // product the build cannot place ends in 10.
    const Case cases[] = {
        {kDefaultOverall, "grid=10,20,30,11,21 products=311", 167},  // a grid short of n(n+1)/2
        {kDefaultOverall, "grid=1,2,3,4,5,6/1,2,3,4,5,6/1,2,3,4,5,6/1,2,3,4,5,6/1,2,3,4,5,6", 167},
        {kDefaultOverall,
         "grid=10,20,30,11,21,12 products=311 group.311=1:0:0 "
         "options.311=1/0/a;1/0/b;1/0/c;1/0/d;1/0/e;1/0/f;1/0/g;1/0/h;1/0/i;1/0/j",
         167},
        {kDefaultOverall, "grid=10,20,30,11,21,12 products=60", 10},  // unknown to the built-in index
        {kDefaultOverall, "grid=10,20,30,11,21,12 products=5 group.5=1:0:0", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fare);
        EXPECT_EQ(InitOn(c.overall, c.fare), PROCESS_NOK);
        EXPECT_EQ(+Ctx().RefuseCode, c.refusal);
        EXPECT_EQ(+Ctx().Result, 1);
    }
}

TEST_F(TpBmfTest, TwoLinesAreRefused) {
    OverallParamSet* overall = m_records.Overall();
    overall->Lines.count = 2;  // the refusal comes before the second is read
    EXPECT_EQ(Run(16), PROCESS_NOK);
    // Put back right after the run, because the array has storage for one line and a later walk
    // over it would read past the end.
    overall->Lines.count = 1;
    EXPECT_EQ(+Ctx().RefuseCode, 167);
}

TEST_F(TpBmfTest, MissingRecordsAndABuiltInBlockOfAnotherVersion) {
    Ctx().OverallSystemParameters = nullptr;
    EXPECT_EQ(Run(16), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 165);
    m_records.Bind(Ctx());
    Ctx().FareParameters = nullptr;
    EXPECT_EQ(Run(16), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 164);
    m_records.Bind(Ctx());
    // The block is copied before its version byte is altered, because the library's own block is
    // shared with the other tests.
    std::vector<std::uint8_t> block(TP_LibraryBuiltInBlock(), TP_LibraryBuiltInBlock() + TP_LibraryBuiltInBlockSize());
    block[0] = 5;  // version 5
    TP_SetBuiltInTableBlock(block.data());
    EXPECT_EQ(Run(16), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 22);
}

TEST_F(TpBmfTest, ABufferAsLargeAsTheTablesIsOneByteShort) {
    ASSERT_EQ(Run(16), COMMAND_OK);
    static std::size_t used = 0;
    // The size in use is the offset of the fines plus their ten bytes. A buffer of exactly that
    // size is refused with 166; one byte more is accepted.
    used = BmfGet32(Ctx().Bmf + BMF_FINES) + 10;
    static std::vector<std::uint8_t> buffer;
    for (std::size_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        buffer.assign(used + extra, 0);
        Scripted(7, {Step{[](TpgContext& c) -> std::uint16_t {
                     return BMF_Build(static_cast<const std::uint8_t*>(c.BuiltInTables), c.OverallSystemParameters,
                                      c.FareParameters, buffer.data(), buffer.size()) == 0
                                ? COMMAND_OK
                                : BMF_KO;
                 }}});
        // Without this the 166 of the first round would still be there when the second expects 0.
        Ctx().RefuseCode = 0;
        EXPECT_EQ(Run(7), extra == 0 ? PROCESS_NOK : COMMAND_OK);
        EXPECT_EQ(+Ctx().RefuseCode, extra == 0 ? 166 : 0);
    }
}

TEST_F(TpBmfTest, SaleableTokensOfTheLine) {
    // Four stops; from stop 1: 0 on the diagonal, 20 twice and 255 are not offered.
    const std::string overall = "line=1 stops=4 stations=1:A,2:B,3:C,4:D";
    // Set before the initialisation, which picks the fares for this station.
    Ctx().StationCode2 = 1;
    ASSERT_EQ(InitOn(overall, "grid=0,20,255,20,1,2,3,4,5,6 products=311 group.311=7:0:0 options.311=1/8/SJT", 8),
              COMMAND_OK);
    EXPECT_EQ(+Ctx().SaleableTokenCount, 1);
    EXPECT_EQ(+Ctx().SaleableTokens[0], 20);
    // From stop 2 the fares are 20 to stop 1 and 1, 2, 3 to stops 2, 3 and 4. The list comes out
    // in ascending order, and the zero behind it is an unused place.
    Ctx().StationCode2 = 2;
    ASSERT_EQ(InitOn(overall, "grid=0,20,255,20,1,2,3,4,5,6 products=311 group.311=7:0:0 options.311=1/8/SJT", 8),
              COMMAND_OK);
    EXPECT_EQ(+Ctx().SaleableTokenCount, 4);
    EXPECT_EQ(std::vector<std::uint16_t>(Ctx().SaleableTokens, Ctx().SaleableTokens + 5),
              (std::vector<std::uint16_t>{1, 2, 3, 20, 0}));
}

TEST_F(TpBmfTest, ZeroOrTwoSingleJourneyProductsFailTheInitialisation) {
    // The first description has no product with 8 in the middle of its option, and the second has
    // two. Exactly one is required, so both fail, here with BMF_KO as the result instead of
    // PROCESS_NOK.
    for (const char* fare : {"grid=10,20,30,11,21,12 products=311 group.311=7:0:0 options.311=1/0/SJT",
                             "grid=10,20,30,11,21,12 products=311,312 group.311=7:0:0 options.311=1/8/A "
                             "group.312=7:0:0 options.312=1/8/B"}) {
        SCOPED_TRACE(fare);
        EXPECT_EQ(InitOn(kDefaultOverall, fare, 8), BMF_KO);
        EXPECT_EQ(+Ctx().RefuseCode, 10);
    }
}

TEST_F(TpBmfTest, SpecialTicketsAndTheDiscountRate) {
    ASSERT_EQ(InitOn(kDefaultOverall,
                     "grid=10,20,30,11,21,12 products=311,400,416,300 group.311=7:0:0 "
                     "options.311=1/8/SJT;7/0/0.85 group.400=5:401:300 group.416=6:417:450 group.300=9:1:2",
                     8),
              COMMAND_OK);
    // Products 400 and 416, in groups 5 and 6, become special tickets; 300 in group 9 does not.
    // The description 5:401:300 reads group, ticket code, price.
    ASSERT_EQ(+Ctx().SpecialTicketCount, 2);
    EXPECT_EQ(+Ctx().SpecialTicketGroup[0], 5);
    EXPECT_EQ(+Ctx().SpecialTicketCode[0], 401);
    EXPECT_EQ(+Ctx().SpecialTicketPrice[0], 300);
    EXPECT_EQ(Text(Ctx().SpecialTicketText1[0]), u"Ticket 400");
    EXPECT_EQ(Text(Ctx().SpecialTicketText2[1]), u"Ticket 416");
    EXPECT_EQ(+Ctx().SpecialTicketPrice[1], 450);
    EXPECT_FLOAT_EQ(Ctx().DiscountRate[311], 0.85f);
    EXPECT_EQ(BMF_SaleFamily(416), 410);
    const std::uint8_t* option = BMF_ProductOption(400);
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(BmfGet16(option), 400);
    EXPECT_EQ(option[2], 2);
    EXPECT_EQ(option[50], 1);
    EXPECT_EQ(option[46], 1);
    // 401 is the ticket code of product 400, not a product, so the lookup finds nothing.
    EXPECT_EQ(BMF_ProductOption(401), nullptr);
    EXPECT_NE(BMF_FindSaleOption(7, 311), nullptr);
    EXPECT_EQ(BMF_FindSaleOption(2, 311), nullptr);
}

TEST_F(TpBmfTest, TimeSlicesAndTheHeader) {
    ASSERT_EQ(Run(16), COMMAND_OK);
    EXPECT_EQ(BmfGet32(Ctx().Bmf), 0x54500004u);
    EXPECT_EQ(BmfGet32(Ctx().Bmf + 60), 0xFFFFFFFFu);
    const std::uint8_t* slices = TP_BmfTables().timeSlices;
    ASSERT_NE(slices, nullptr);
    // Rows are 128 bytes and entries 8 bytes long, so this is the second 16-bit word of entry 5 in
    // row 3, at 384 + 40 + 2 = 426.
    EXPECT_EQ(BmfGet16(slices + 128 * 3 + 8 * 5 + 2), 0xBF60);
    EXPECT_EQ(BmfGet16(slices + 128 * 3 + 8 * 5), 0);
    EXPECT_NE(TP_BmfTables().discountRides, nullptr);
    EXPECT_EQ(TP_FareProductIndexByte(505), TP_FareProductIndexByte(416));
    EXPECT_EQ(TP_FareProductIndexByte(60), 255);
}

// Counts past their arrays and records that do not decode (run under AddressSanitizer too).
TEST_F(TpBmfTest, InconsistentAndTruncatedRecordsAreNeverReadPast) {
    ASSERT_EQ(InitOn("line=1 stops=200 stations=1:A,2:B,3:C",
                     "grid=10,20,30,11,21,12 products=311,400 group.400=5:401:300 options.400=2/0/x"),
              COMMAND_OK);
    EXPECT_EQ(BMF_FareBetweenStops(3, 3, 1, 1), 12u);  // 200 stops taken as the three listed
    FareParameters* fare = m_other->Fare();
    fare->Texts.Groups.items[0].Field10 = 9;  // nine options claimed, one decoded
    fare->Products.Index[100] = 200;          // a definition that does not exist
    ASSERT_EQ(Run(16), COMMAND_OK);
    // The count is cut to the one option that was decoded.
    EXPECT_EQ(BMF_SaleRecord(400)[71], 1);
    EXPECT_EQ(BMF_ProductOption(100), nullptr);

    paramgen::Bytes bytes = paramgen::EncodeOverall(paramgen::Parse(kDefaultOverall));
    for (std::size_t cut : {bytes.size() / 3, bytes.size() - 1}) {
        SCOPED_TRACE(cut);
        // Zeroed, because XDR decoding allocates where a pointer is null and would take a stray
        // value for existing storage.
        OverallParamFile record{};
        XDR stream;
        xdrmem_create(&stream, reinterpret_cast<char*>(bytes.data()), static_cast<u_int>(cut), XDR_DECODE);
        EXPECT_FALSE(xdr_OverallParamFile(&stream, &record));
        xdr_destroy(&stream);
        // A failed decode may already have allocated some arrays, so the record is freed in this
        // case too.
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_OverallParamFile), reinterpret_cast<char*>(&record));
    }
}

}  // namespace
}  // namespace tptest

namespace tptest {
namespace {

TEST_F(TpBmfTest, TheDumpWritesTheTables) {
    testsupport::TestRoot root;
    ASSERT_EQ(Run(16), COMMAND_OK);
    BMF_Dump(Ctx().Bmf, 5000, TP_BuiltInTableBlock());
    // The tables, then the version offsets and object lists of card type 1 (versions 0, 1 and 4).
    EXPECT_EQ(std::filesystem::file_size(root.Bin() / "BMFzub01.bin"), 5000u + 32 + 502 + 1192 + 632);
}

}  // namespace
}  // namespace tptest
