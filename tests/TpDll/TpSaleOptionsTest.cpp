// Sale options: value lists and the two sale phases.
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "tests/TpDll/TpCoreFixture.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpef/TpFieldIds.h"
#include "TpDll/tptables/BmfLookups.h"
#include "TpDll/tptables/BmfTables.h"
#include "TpDll/tptables/TpSaleOptions.h"

namespace tptest {
namespace {

// An 80-character list in a buffer of exactly 80 bytes (no terminator), so a read past it is caught.
class List {
public:
    explicit List(const std::string& text) : m_bytes(new char[kSaleListChars]) {
        std::memset(m_bytes.get(), 0, kSaleListChars);
        std::memcpy(m_bytes.get(), text.data(), std::min<std::size_t>(text.size(), kSaleListChars));
    }
    const char* operator*() const { return m_bytes.get(); }

private:
    std::unique_ptr<char[]> m_bytes;
};

TEST(TpValueList, PositionsRangesAndMembership) {
    const List list("1;3_5;9");
    const std::int32_t expected[] = {1, 3, 4, 5, 9, 0};
    for (std::uint16_t p = 0; p < 6; ++p) EXPECT_EQ(SALE_ValueAt(*list, p), expected[p]) << p;
    const List reversed("5_3");
    EXPECT_EQ(SALE_ValueAt(*reversed, 0), 3);
    EXPECT_EQ(SALE_ValueAt(*reversed, 2), 5);
    EXPECT_EQ(SALE_ValueAt(*reversed, 3), 0);
    const List members("2;10_20");
    EXPECT_TRUE(SALE_ValueInList(*members, 15));
    EXPECT_TRUE(SALE_ValueInList(*members, 10));
    EXPECT_TRUE(SALE_ValueInList(*members, 20));
    EXPECT_FALSE(SALE_ValueInList(*members, 9));
    EXPECT_FALSE(SALE_ValueInList(*members, 21));
    EXPECT_EQ(SALE_ListItem(*members, 1), "10_20");
    EXPECT_EQ(SALE_ListItem(*members, 2), "");
}

TEST(TpValueList, BadItemsAreReadWithinTheList) {
    const List odd(";;5_;x7;4_z;_8;12");
    EXPECT_EQ(SALE_ValueAt(*odd, 0), 5) << "a lone 5_ is the number 5";
    EXPECT_EQ(SALE_ValueAt(*odd, 1), 4);
    EXPECT_EQ(SALE_ValueAt(*odd, 2), 12) << "items without a leading digit hold no value";
    EXPECT_FALSE(SALE_ValueInList(*odd, 7));
    EXPECT_FALSE(SALE_ValueInList(*odd, 8));
    const List huge("0_99999999999;7");
    EXPECT_EQ(SALE_ValueAt(*huge, 65535), 65535);
    EXPECT_TRUE(SALE_ValueInList(*huge, 2147483647));
    const List full(std::string(79, '1') + "9");  // 80 digits, no terminator
    EXPECT_EQ(SALE_ValueAt(*full, 0), 2147483647);
    EXPECT_EQ(SALE_ListItem(*full, 0).size(), 80u);
    EXPECT_FALSE(SALE_ValueInList(nullptr, 1));
}

// Random lists of digits, separators and letters: every value the list yields is in it.
TEST(TpValueList, SeededRandomLists) {
    std::mt19937 engine(6002);
    const char alphabet[] = "0123456789;;__ax";
    for (int round = 0; round < 2000; ++round) {
        std::string text(engine() % 81, ' ');
        for (char& c : text) c = alphabet[engine() % (sizeof alphabet - 1)];
        const List list(text);
        for (std::uint16_t p = 0; p < 40; ++p) {
            const std::int32_t v = SALE_ValueAt(*list, p);
            if (v != 0) {
                ASSERT_TRUE(SALE_ValueInList(*list, v)) << text << " at " << p;
            }
        }
        for (unsigned n = 0; n < 45; ++n) ASSERT_LE(SALE_ListItem(*list, n).size(), kSaleListChars);
    }
}

class TpSaleOptionsTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        m_sale.Bind(Ctx());
        ASSERT_EQ(Run(16), COMMAND_OK);
        Area().CurrentFareProduct = 311;
    }
    // The option's text, written in the built tables.
    void Text(std::uint8_t kind, const std::string& text) {
        auto* option = const_cast<std::uint8_t*>(SALE_FindOption(kind, 311));
        ASSERT_NE(option, nullptr) << int{kind};
        std::memset(option + 3, 0, kSaleListChars);
        std::memcpy(option + 3, text.data(), text.size());
    }
    std::string ItemText(std::uint8_t kind) { return Ctx().SaleItems[SALE_FindItem(kind)].Text; }

    ParamRecords m_sale{kDefaultOverall,
                        "grid=10,20,30,11,21,12 products=311 group.311=7:0:0 "
                        "options.311=1/8/SJT;2/2/x;4/0/p;5/0/Info;6/1/x;8/3/x;9/4/x"};
};

TEST_F(TpSaleOptionsTest, BothPhasesOnTheDefaultChoices) {
    Text(2, "\x05");
    Text(4, "1;3_5");
    Text(8, "2;4_6");
    Text(9, "10_12;20");
    Ctx().FieldValue[F_PersonalProfile] = 4;
    Ctx().FieldValue[F_Entry] = 3;
    Ctx().FieldValue[F_Exit] = 9;
    Ctx().FieldValue[F_FareFixedPrice] = 40;
    ASSERT_EQ(Within([] { SALE_PrepareParameters(311); }), COMMAND_OK);
    EXPECT_EQ(+Ctx().SaleItemCount, 5);
    EXPECT_EQ(ItemText(2), "5") << "the first text byte as a number";
    EXPECT_EQ(+Ctx().SaleItems[SALE_FindItem(6)].EntryMode, 9);
    EXPECT_EQ(SALE_FindItem(3), 0xFFFF);
    EXPECT_EQ(SALE_FindItem(7), 0xFFFF);
    EXPECT_EQ(+Area().SaleParameters.Duration, 1);
    ASSERT_EQ(Within([] { SALE_ApplyParameters(311); }), COMMAND_OK);
    const TpSaleParameters p = Area().SaleParameters;
    EXPECT_EQ(p.UsesPerPeriod, 5);
    EXPECT_EQ(p.PersonsInGroup, 2);
    EXPECT_EQ(p.NumberOfRides, 10);
    EXPECT_EQ(+p.Duration, 1) << "no item of kind 3";
    EXPECT_EQ(p.PriceByteA, 3);
    EXPECT_EQ(p.PriceByteB, 9);
    EXPECT_EQ(+p.PriceValue, 0);
}

TEST_F(TpSaleOptionsTest, FixedTexts) {
    auto* unlimited = const_cast<std::uint8_t*>(SALE_FindOption(2, 311));
    auto* rides = const_cast<std::uint8_t*>(SALE_FindOption(9, 311));
    ASSERT_NE(unlimited, nullptr);
    ASSERT_NE(rides, nullptr);
    BmfPut16(unlimited + 1, 1);
    BmfPut16(rides + 1, 1);
    Text(4, "0_9");
    ASSERT_EQ(Within([] { SALE_PrepareParameters(311); }), COMMAND_OK);
    EXPECT_EQ(ItemText(2), "Unlimited");
    EXPECT_EQ(ItemText(9), "0");
    EXPECT_EQ(ItemText(5), "Info");
}

TEST_F(TpSaleOptionsTest, AProfileOutsideTheListIsRefused) {
    Text(4, "1;3_5");
    Ctx().FieldValue[F_PersonalProfile] = 2;
    EXPECT_EQ(Within([] { SALE_PrepareParameters(311); }), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 138);
}

TEST_F(TpSaleOptionsTest, WithoutABenefactionTheDiscountedPriceIsTheAmount) {
    EXPECT_DOUBLE_EQ(SALE_DiscountedPrice(311, 250, 1, 1, 1, 1), 250.0);
    EXPECT_EQ(SALE_GroupByte(311), BMF_SaleByte5(311));
}

}  // namespace
}  // namespace tptest
