// The answers of the user-interface program and the events they post.
#include "mmi/CMMIAnswers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KivCore/ITicketFares.h"
#include "kivtools/CTrace.h"
#include "mmi/IMMIEventPoster.h"
#include "mmi/MMIFlags.h"
#include "mmi/MMIRecords.h"
#include "tests/mmi/QrCash.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/TestRoot.h"

namespace {

// Feeds answer texts to CMMIAnswers and compares the events it posts, in full and in order, with
// the expected ones. The id of the outer panel selects the handling: under panel 3 the inner panel
// names the screen area and its button decides the event. A recording poster and a small fare
// table take the place of the real surroundings, and short helpers build the answers and the
// expected bytes. Some buttons set process-wide flags instead of posting, so the flag test clears
// these before and after its steps.
struct Posted {
    int userType = 0;
    int status = 0;
    // No tag and tag 0 are different results: a cancel event has none, a maintenance button event
    // carries 0.
    std::optional<int> tag;
    std::string data;
    bool operator==(const Posted&) const = default;
};

// Lets a failed comparison print readable events. The data shows as a size only, since it may be a
// binary record.
std::ostream& operator<<(std::ostream& out, const Posted& p) {
    return out << "{" << p.userType << "," << p.status << "," << (p.tag ? std::to_string(*p.tag) : "-") << ","
               << p.data.size() << " bytes}";
}

// The value's four bytes in the machine's own order, as the events carry a number; on a
// little-endian machine Int(2) is 02 00 00 00.
std::string Int(std::int32_t value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

class RecordingPoster : public IMMIEventPoster {
public:
    void PostAnswerEvent(std::int16_t userType, std::int16_t status, std::optional<std::uint16_t> tag,
                         std::span<const std::uint8_t> data) override {
        // The bytes are copied because a span does not own what it points to and may not be valid
        // after the call.
        posted.push_back({userType, status, tag ? std::optional<int>(*tag) : std::nullopt,
                          std::string(reinterpret_cast<const char*>(data.data()), data.size())});
    }
    std::vector<Posted> posted;
};

// Fares of product 310 by destination; 255 elsewhere.
class FareTable : public ITicketFares {
public:
    // The station is noted before anything else, so the list also shows stations that led to no
    // match. A product other than 310 costs 0.
    std::int32_t GetFareBetweenStation(std::uint16_t destination, std::uint16_t fareProduct) override {
        asked.push_back(destination);
        if (fareProduct != 310) return 0;
        const auto found = fares.find(destination);
        return found == fares.end() ? 255 : found->second;
    }
    void GetSaleableTokens(std::list<std::int32_t>&) override {}
    void GetSpecialTicketList(std::list<SSpecialTicketName>&) override {}
    // Stations 12 and 13 share a fare to show that the first match wins: button 3 stands for fare
    // 30 and gives 12. Button 4 stands for 40 and gives 72 from the second range, while button 5
    // finds no station at 50.
    std::map<int, int> fares{{11, 20}, {12, 30}, {13, 30}, {72, 40}};
    std::vector<int> asked;
};

// Builds an answer of a station screen: panel 3 around the area's panel, which holds the given
// content.
std::string Station(const std::string& area, const std::string& inside) {
    return "<Sample><Panel ID=\"3\"><Panel ID=\"" + area + "\">" + inside + "</Panel></Panel></Sample>";
}
std::string Button(const std::string& id) { return "<Button ID=\"" + id + "\"/>"; }

// The record expected for a maintenance button. Only the characters are copied, without a
// terminator, so the id must fit the field; the longest one used here has 15 characters.
MMIAnswerRecord ButtonRecord(const std::string& id) {
    MMIAnswerRecord record;
    record.command = 243;
    record.kind = 5;
    record.number = 46;
    record.field184 = 1;
    record.field188 = 2;
    std::memcpy(record.buttonId.data(), id.data(), id.size());
    return record;
}
// Takes the object's whole memory, so the comparison also covers fields that the test does not
// set.
std::string Bytes(const MMIAnswerRecord& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// An empty list of events means that the answer is accepted and posts nothing.
struct AnswerCase {
    const char* name;
    std::string answer;
    std::vector<Posted> posted;
};

class AnswerTable : public ::testing::TestWithParam<AnswerCase> {
protected:
    testsupport::TestRoot root;
    CTrace trace{"KIVMMI", 5};
    RecordingPoster poster;
    FareTable fares;
    // Declared last because members are built in order and this one refers to the poster and the
    // trace. The fares are handed over as a function that returns the table when called.
    CMMIAnswers answers{poster, trace, [this] { return &fares; }};
};

// The print command is set for every case, so the key text PRT counts as a print key and posts 536
// just as PRINT does, while other text posts 534. Loading reports true even for answers that are
// cut short or are not XML.
TEST_P(AnswerTable, PostsItsEvents) {
    answers.SetPrintCommand("PRT");
    EXPECT_TRUE(answers.LoadMMIResponse(GetParam().answer.c_str()));
    EXPECT_EQ(poster.posted, GetParam().posted);
}

// The cancel event of the station and add-value screens has status 1; the cancel button of panel 4
// posts the same type with status 4.
const Posted kCancel{3, 1, std::nullopt, ""};
const Posted kLanguage{5, 0, std::nullopt, ""};

// Besides the normal buttons the table holds the limits. An inner panel "Stat7" gives station 7
// and wins over the button beside it. A 20-letter maintenance id is cut to 15 letters and a
// 300-character key text to 255. The key bytes D6 D0, in the ANSI code page, are posted as the
// UTF-8 bytes E4 B8 AD. An area name that merely begins with LineSession, and panel numbers such
// as 10004 or -4, post nothing.
INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTable,
    ::testing::Values(
        AnswerCase{"line", Station("LineSession", Button("2")), {{1, 0, 57, Int(2)}}},
        AnswerCase{
            "station map", Station("AStationSession", "<Panel ID=\"Stat7\"/>" + Button("9")), {{1, 0, 58, Int(7)}}},
        AnswerCase{
            "station map return", Station("StationSession", "<Panel ID=\"ReturnPanel\"/>"), {{1, 0, 58, Int(0)}}},
        AnswerCase{"station button", Station("StationSession", Button("25")), {{1, 0, 17, Int(25)}}},
        AnswerCase{"station without button", Station("StationSession", ""), {}},
        AnswerCase{"arrival return", Station("ArriveStationInfo", "<Panel ID=\"ReturnPanel\"/>"), {{1, 0, 58, Int(0)}}},
        AnswerCase{"price first station", Station("PriceSession", Button("3")), {{1, 0, 17, Int(12)}}},
        AnswerCase{"price second range", Station("PriceSession", Button("4")), {{1, 0, 17, Int(72)}}},
        AnswerCase{"price none", Station("PriceSession", Button("5")), {}},
        AnswerCase{"price zero", Station("PriceSession", Button("x")), {}},
        AnswerCase{"quantity", Station("UtilitySession", Button("3")), {{1, 0, 310, Int(3)}}},
        AnswerCase{"utility ten", Station("UtilitySession", Button("10")), {}},
        AnswerCase{"utility language number", Station("UtilitySession", Button("11")), {kLanguage}},
        AnswerCase{"utility cancel", Station("UtilitySession", Button("12")), {kCancel}},
        AnswerCase{"utility language", Station("UtilitySession", Button("Language")), {kLanguage}},
        AnswerCase{"action cancel", Station("ActionSession", Button("12")), {kCancel}},
        AnswerCase{"action payment means", Station("ActionSession", Button("13")), {{11, 33, std::nullopt, ""}}},
        AnswerCase{"action qr", Station("ActionSession", Button("14")), {}},
        AnswerCase{"other area", Station("Elsewhere", Button("2")), {}},
        AnswerCase{"over-long area", Station("LineSessionLineSessionLine", Button("2")), {}},
        AnswerCase{"cancel panel",
                   "<S><Panel ID=\"4\">" + Button("CancelButton") + "</Panel></S>",
                   {{3, 4, std::nullopt, ""}}},
        AnswerCase{"cancel panel other", "<S><Panel ID=\"4\">" + Button("OkButton") + "</Panel></S>", {}},
        AnswerCase{"add value return",
                   "<S><Panel ID=\"5\"><Panel ID=\"a\">" + Button("ReturnButton") + "</Panel></Panel></S>",
                   {kCancel}},
        AnswerCase{"add value receipt",
                   "<S><Panel ID=\"5\"><Panel ID=\"a\">" + Button("ReceiptButton") + "</Panel></Panel></S>",
                   {}},
        AnswerCase{"add value confirm inside",
                   "<S><Panel ID=\"5\"><Panel ID=\"a\"><Panel ID=\"b\">" + Button("ConfirmButton") +
                       "</Panel></Panel></Panel></S>",
                   {{3, 26, std::nullopt, ""}}},
        AnswerCase{"add value nothing", "<S><Panel ID=\"5\"><Panel ID=\"a\"/></Panel></S>", {}},
        AnswerCase{"maintenance button",
                   "<S><Panel ID=\"600\"><Panel ID=\"Main\">" + Button("Btn17") + "</Panel></Panel></S>",
                   {{243, 0, 0, Bytes(ButtonRecord("Btn17"))}}},
        AnswerCase{"maintenance without button",
                   "<S><Panel ID=\"600\"><Panel ID=\"Main\"/></Panel></S>",
                   {{243, 0, 0, Bytes(ButtonRecord(""))}}},
        AnswerCase{"maintenance over-long button",
                   "<S><Panel ID=\"600\"><Panel ID=\"Main\">" + Button("ABCDEFGHIJKLMNOPQRST") + "</Panel></Panel></S>",
                   {{243, 0, 0, Bytes(ButtonRecord("ABCDEFGHIJKLMNO"))}}},
        AnswerCase{"idle screen without media panel", "<S><Panel ID=\"999\"/></S>", {{6, 0, std::nullopt, ""}}},
        AnswerCase{"key escape", "<S><Panel ID=\"9999\"><KeyBoard ID=\"ESC\"/></Panel></S>", {{535, 0, 56, "ESC"}}},
        AnswerCase{"key print", "<S><Panel ID=\"9999\"><KeyBoard ID=\"PRINT\"/></Panel></S>", {{536, 0, 56, "PRINT"}}},
        AnswerCase{
            "key print command", "<S><Panel ID=\"9999\"><KeyBoard ID=\"PRT\"/></Panel></S>", {{536, 0, 56, "PRT"}}},
        AnswerCase{"key text", "<S><Panel ID=\"9999\"><KeyBoard ID=\"1234\"/></Panel></S>", {{534, 0, 56, "1234"}}},
        AnswerCase{"key text in the ansi code page",
                   "<S><Panel ID=\"9999\"><KeyBoard ID=\"\xD6\xD0\"/></Panel></S>",
                   {{534, 0, 56, "\xE4\xB8\xAD"}}},
        AnswerCase{"key over-long",
                   "<S><Panel ID=\"9999\"><KeyBoard ID=\"" + std::string(300, '7') + "\"/></Panel></S>",
                   {{534, 0, 56, std::string(255, '7')}}},
        AnswerCase{"no handler", "<S><Panel ID=\"7\">" + Button("CancelButton") + "</Panel></S>", {}},
        AnswerCase{"panel out of range", "<S><Panel ID=\"10004\">" + Button("CancelButton") + "</Panel></S>", {}},
        AnswerCase{"panel negative", "<S><Panel ID=\"-4\">" + Button("CancelButton") + "</Panel></S>", {}},
        AnswerCase{"no panel", "<S><Button ID=\"CancelButton\"/></S>", {}},
        AnswerCase{"panel without id", "<S><Panel>" + Button("CancelButton") + "</Panel></S>", {}},
        AnswerCase{"not xml", "hello", {}}, AnswerCase{"cut", "<S><Panel ID=\"4\"><Button ID=\"Cancel", {}},
        AnswerCase{"empty", "", {}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "key
        // over-long" becomes key_over_long. Two case names must not become equal this way. The
        // cast is needed because isalnum is undefined for negative char values.
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// Adds a cash component that the answer code can find under its component number. The base takes
// parameters, but tests written with TEST_F have none and must not call GetParam.
class StationFlags : public AnswerTable {
protected:
    StationFlags() { mode.components[RORORODUZ_COMP] = &cash; }
    testsupport::FakeModeAccess mode;
    mmitest::QrCash cash;
};

TEST_F(StationFlags, AQrPaymentSucceedsOnlyWhileOneWasAskedForAndCancelSetsItsFlag) {
    // The flags are global and may still be set by an earlier test in the same process.
    ClearStationScreenFlags();
    // Button 15 comes first without a request and must leave the success flag at 0. Button 14 then
    // sets the request in the cash component, after which the same button 15 sets the flag to 1.
    answers.LoadMMIResponse(Station("ActionSession", Button("15")).c_str());
    EXPECT_EQ(g_qrPaymentSucceeded.load(), 0);
    answers.LoadMMIResponse(Station("ActionSession", Button("14")).c_str());
    EXPECT_TRUE(cash.qrCode.load());
    answers.LoadMMIResponse(Station("ActionSession", Button("15")).c_str());
    EXPECT_EQ(g_qrPaymentSucceeded.load(), 1);
    answers.LoadMMIResponse(Station("ActionSession", Button("12")).c_str());
    EXPECT_EQ(g_paymentCancelRequested.load(), 1);
    EXPECT_TRUE(poster.posted == std::vector<Posted>{kCancel}) << "14 and 15 post nothing";
    // Clearing also takes back the QR request held by the cash component, not just the two global
    // flags.
    ClearStationScreenFlags();
    EXPECT_FALSE(cash.qrCode.load());
    EXPECT_EQ(g_qrPaymentSucceeded.load() + g_paymentCancelRequested.load(), 0);
}

TEST_F(StationFlags, ThePriceSearchAsksStationsElevenToThirtyOneThenSeventyOneToNinetyTwo) {
    // With no fares every station answers 255, so nothing matches and the search runs to its end:
    // 21 stations in the first range and 22 in the second, 43 in all.
    fares.fares.clear();
    answers.LoadMMIResponse(Station("PriceSession", Button("3")).c_str());
    std::vector<int> expected;
    for (int s = 11; s <= 31; ++s) expected.push_back(s);
    for (int s = 71; s <= 92; ++s) expected.push_back(s);
    EXPECT_EQ(fares.asked, expected);
    EXPECT_TRUE(poster.posted.empty());
}

TEST(AnswerReader, WithoutTheTicketProcessingComponentThePriceSearchPostsNothing) {
    testsupport::TestRoot root;
    CTrace trace{"KIVMMI", 5};
    RecordingPoster poster;
    // The function gives null, as when the component is not there; the search then ends without an
    // event and loading still reports true.
    CMMIAnswers answers{poster, trace, [] { return static_cast<ITicketFares*>(nullptr); }};
    EXPECT_TRUE(answers.LoadMMIResponse(Station("PriceSession", Button("3")).c_str()));
    // A null text is accepted like an empty answer.
    EXPECT_TRUE(answers.LoadMMIResponse(nullptr));
    EXPECT_TRUE(poster.posted.empty());
}

}  // namespace
