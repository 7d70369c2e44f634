// Box tags by position, the identifier of an inserted box, and the sensor
// changes that turn into a box's extraction or insertion.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_billtrashbox/CBillTrashBoxFidiciary.h"
#include "rororoduz/src/rororoduz_bnahopper/CHopperBNA.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"
#include "tests/rororoduz/BoxFixture.h"

namespace {

// A tag reader record: serial number in Data 0..3, content 1..16 in Data 4..19.
STagEvent Tag(std::uint32_t serial, std::uint32_t result = TAG_RESULT_SUCCESS) {
    // The serial is copied in the machine's own byte order, so a reader of the record has to take
    // it back the same way. The content then fills Data[4] to Data[19] with 1 to 16, values that
    // are all different and not zero, so a shifted or missing byte shows in a comparison.
    STagEvent tag;
    tag.Result = result;
    std::memcpy(tag.Data, &serial, sizeof serial);
    for (int i = 0; i < 16; ++i) tag.Data[4 + i] = static_cast<std::uint8_t>(i + 1);
    return tag;
}

// The id is filled in even when `result` is a failure, which lets a test show that the id of a
// failed answer is not taken over.
CHSEvent HopperIdAnswer(std::uint32_t id, std::uint32_t result = E_RESULT_SUCCESS) {
    CHSEvent answer;
    answer.type = E_GET_HOPPER_ID;
    answer.result = result;
    answer.hopperId = id;
    return answer;
}

// Log lines of `function` with `text` written after the first `from` lines.
int TracesSince(const testsupport::CRecordingHost& host, std::size_t from, const std::string& function,
                const std::string& text) {
    // `from` is cut down to the number of lines, so a mark beyond the end gives an empty range and
    // a count of 0 instead of an iterator past the end. Key and text must both match as a whole; a
    // line that merely contains `text` does not count.
    const auto lines = host.LogLines();
    return static_cast<int>(std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())),
                                          lines.end(),
                                          [&](const auto& line) { return line.key == function && line.text == text; }));
}

class PeriphTagTest : public BoxFixture {
protected:
    // The last completion of `command`.
    testsupport::CRecordingHost::Event LastCompletion(std::uint32_t command) const {
        // An ASSERT cannot be used in a function that returns a value, and EXPECT lets the code
        // run on. The empty case is therefore tested again below and yields a default event,
        // because back() on an empty vector is undefined.
        const auto events = Events(command);
        EXPECT_FALSE(events.empty());
        return events.empty() ? testsupport::CRecordingHost::Event{} : events.back();
    }
};

// Each case reads one position on a fresh peripheral and checks the completion, the stored id and
// the trace together. Positions 1 and 2 are answered by the coin module, 5 by the recycler's cash
// unit, 3 and 9 by the tag reader, while -1 and 10 lie outside the range and still complete with
// event 2.
TEST_F(PeriphTagTest, ReadsByPosition) {
    const std::vector<std::uint8_t> zeros(16, 0);
    struct Case {
        std::int32_t position;
        std::uint32_t event;
        std::uint32_t storedId;
        bool content;  // bytes 4..19 carry the tag reader's content
        const char* trace;
    };
    const Case cases[] = {
        {1, 1, 1234, false, "Store the HopperId"},
        {2, 2, 0, false, "return Error CHS Error"},
        {5, 1, 77, false, "Store the HopperId"},
        {3, 1, 4242, true, "TAG_RESULT_SUCCESS"},
        {9, 2, 0, false, "ERROR"},
        {-1, 2, 0, false, "return Error"},
        {10, 2, 0, false, "return Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // Dropping the peripheral makes Periph() build a new one, so a stored id can come only
        // from this case's read. The host stays the same through the loop, which is why log lines
        // and completions are counted from a mark.
        m_periph.reset();
        CRororoduzPeriph& periph = Periph();
        const std::size_t logStart = m_host.LogLines().size();
        const std::size_t completions = Events(cash::CMD_READ_TAG).size();
        // Only position 1 gets a good answer. For position 2 the answer carries id 9 with result
        // 5, and the expected stored id of 0 shows that the 9 is dropped. The failing tag 99 at
        // position 9 does the same for the tag reader.
        m_factory.ESM2500()->SetAnswer(HopperIdAnswer(c.position == 1 ? 1234 : 9, c.position == 1 ? 0 : 5));
        m_factory.BNA6()->SetCashUnit(77);
        m_factory.TagControl()->SetTag(3, Tag(4242));
        m_factory.TagControl()->SetTag(9, Tag(99, TAG_RESULT_FAILURE));
        EXPECT_EQ(periph.ReadTag(c.position), INTA_RESULT_OK);
        EXPECT_EQ(Events(cash::CMD_READ_TAG).size(), completions + 1);
        const auto event = LastCompletion(cash::CMD_READ_TAG);
        EXPECT_EQ(event.eventType, c.event);
        EXPECT_EQ(TracesSince(m_host, logStart, "ReadTag", c.trace), 1);
        EXPECT_EQ(periph.GetBoxSensor(c.position).id, c.storedId);
        if (c.event == 1) {
            // The size has to be certain before the content is cut out at offset 4. A successful
            // read gives 4 + 16 = 20 bytes whatever device answered; the coin module and the
            // recycler have no content to give, so their last 16 bytes are zero.
            ASSERT_EQ(event.data.size(), 20u);
            const std::vector<std::uint8_t> content(event.data.begin() + 4, event.data.end());
            if (c.content) {
                const STagEvent tag = Tag(0);
                EXPECT_EQ(content, std::vector<std::uint8_t>(tag.Data + 4, tag.Data + 20));
            } else {
                EXPECT_EQ(content, zeros);
            }
        } else {
            EXPECT_TRUE(event.data.empty());
        }
        // Checked after failed and out-of-range reads too: no way out of ReadTag may leave the
        // poll suspended.
        EXPECT_FALSE(periph.IsDevicePollSuspended());
    }
    // A read outside 0..9 never reaches the tag reader.
    EXPECT_EQ(m_factory.TagControl()->Script().Count("SendReadTag"), 0);
}

TEST_F(PeriphTagTest, CoinModuleCommandFailedOrNoTagExchange) {
    CRororoduzPeriph& periph = Periph();
    // Here the command itself fails, which is traced differently from an answer that arrives with
    // an error result.
    m_factory.ESM2500()->Script().SetResult("SendGetHopperID", false);
    periph.ReadTag(2);
    EXPECT_TRUE(Traced("ReadTag", "return Error CMD Failed"));
    // The first status is that of the read exchange, the second that of the write. Position 0
    // belongs to the tag reader, so this read fails in the exchange and not by a tag's result.
    m_factory.TagControl()->SetExchangeResult(EDriverStatus::TimedOut, EDriverStatus::Ok);
    periph.ReadTag(0);
    const auto events = Events(cash::CMD_READ_TAG);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].eventType, 2u);
    EXPECT_EQ(events[1].eventType, 2u);
}

TEST_F(PeriphTagTest, WritesOnlyTheTagReadersPositions) {
    CRororoduzPeriph& periph = Periph();
    m_factory.TagControl()->SetTag(3, Tag(4242));
    // The read stores serial 4242 for position 3. WriteTag is given only the 16 content bytes and
    // takes the serial from this earlier read, so without it the block compared at the end would
    // not start with 4242.
    periph.ReadTag(3);
    const std::uint8_t content[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                      0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
    struct Case {
        std::int32_t position;
        std::uint32_t result;
        std::uint32_t event;
        bool written;
    };
    // Positions 1, 2 and 5 have no tag that could be written, yet the command succeeds and
    // completes with event 1 while the reader gets nothing. Only a position out of range is an
    // error. Position 3 is the one case that reaches SendWriteTag.
    const Case cases[] = {
        {2, INTA_RESULT_OK, 1, false},
        {1, INTA_RESULT_OK, 1, false},
        {5, INTA_RESULT_OK, 1, false},  // never channel 5, the token box of position 8
        {-1, INTA_RESULT_PERIPHERAL_FAILURE, 2, false},
        {3, INTA_RESULT_OK, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // The fake's call count and the host's events grow through the loop, so each case compares
        // the difference it makes itself.
        const int before = m_factory.TagControl()->Script().Count("SendWriteTag");
        const std::size_t completions = Events(cash::CMD_WRITE_TAG).size();
        EXPECT_EQ(periph.WriteTag(c.position, content, 16), c.result);
        EXPECT_EQ(m_factory.TagControl()->Script().Count("SendWriteTag") - before, c.written ? 1 : 0);
        const auto events = Events(cash::CMD_WRITE_TAG);
        ASSERT_EQ(events.size(), completions + 1);
        EXPECT_EQ(events.back().eventType, c.event);
        EXPECT_TRUE(events.back().data.empty());
    }
    // The serial number read last at the position, then the content unchanged.
    std::vector<std::uint8_t> block(20);
    // 4242 is 0x1092, so on a little-endian machine the block starts with 92 10 00 00, followed by
    // A0 to AF. Building the expectation with memcpy keeps it right for either byte order.
    const std::uint32_t serial = 4242;
    std::memcpy(block.data(), &serial, 4);
    std::memcpy(block.data() + 4, content, 16);
    EXPECT_EQ(m_factory.TagControl()->LastWritten(3), block);
    EXPECT_TRUE(m_factory.TagControl()->LastWritten(5).empty());

    // Now the read exchange works and the write times out. The failure must show both in the
    // return value and as event 2.
    m_factory.TagControl()->SetExchangeResult(EDriverStatus::Ok, EDriverStatus::TimedOut);
    EXPECT_EQ(periph.WriteTag(3, content, 16), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(Events(cash::CMD_WRITE_TAG).back().eventType, 2u);
}

TEST_F(PeriphTagTest, SuspendsThePollOnlyForItsOwnScope) {
    CRororoduzPeriph& periph = Periph();
    bool suspendedDuringRead = false;
    m_factory.TagControl()->Script().SetHook([&](const std::string& call) {
        // The hook runs while the driver call is in progress, the one moment at which the
        // suspension can be seen from outside. The recorded call carries its arguments, hence the
        // comparison with the start of the text only.
        if (call.rfind("SendReadTag", 0) == 0) suspendedDuringRead = periph.IsDevicePollSuspended();
    });
    periph.ReadTag(3);
    EXPECT_TRUE(suspendedDuringRead);
    EXPECT_FALSE(periph.IsDevicePollSuspended());

    // A suspension the host set stays after a tag operation.
    periph.SetDisablePolling(true);
    // The peripheral has to put back the state it found and not simply switch the poll on again.
    // Otherwise the first tag operation would end a suspension that the host still relies on.
    periph.ReadTag(3);
    periph.WriteTag(3, nullptr, 0);
    EXPECT_TRUE(periph.IsDevicePollSuspended());
}

TEST_F(PeriphTagTest, OnTagResponseOnlyLogs) {
    Periph().OnTagResponse(nullptr);
    EXPECT_TRUE(
        Traced("OnTagResponse", "QALM use the IO8 board.. No AutoEvent, this function shall never been called"));
    EXPECT_TRUE(m_host.Events().empty());
}

using PeriphBoxIdTest = BoxFixture;

// With the second argument true a failed read is repeated, and with false the first result stands.
// The tag carries serial 6060 even while its result is a failure, so the 0 expected from the
// single read shows that a failed tag's serial is not used.
TEST_F(PeriphBoxIdTest, ReadsTheInsertedBoxWithRetries) {
    CRororoduzPeriph& periph = Periph();
    int reads = 0;
    m_factory.TagControl()->Script().SetHook([&](const std::string& call) {
        if (call.rfind("SendReadTag", 0) != 0) return;
        // Result 1 twice, then the tag.
        ++reads;
        // The count is raised before the tag is set, so reads 1 and 2 see a failure and read 3
        // sees success. That is the last attempt that can help, as three reads are made for each
        // position.
        m_factory.TagControl()->SetTag(9, Tag(6060, reads < 3 ? TAG_RESULT_FAILURE : TAG_RESULT_SUCCESS));
    });
    EXPECT_EQ(periph.GetInsertedHopperID(9, true), 6060);
    EXPECT_EQ(reads, 3);

    reads = 0;
    EXPECT_EQ(periph.GetInsertedHopperID(9, false), 0);
    EXPECT_EQ(reads, 1);

    // A token box is named by its content bytes 13 and 14.
    m_factory.TagControl()->Script().SetHook({});
    STagEvent token = Tag(123456);
    // Content byte 13, counted from 0, lies in Data[4 + 13] = Data[17], and byte 14 in Data[18].
    // The high byte comes first: 0x01 * 256 + 0x02 = 258. The serial 123456 of the same tag must
    // not be returned.
    token.Data[17] = 0x01;
    token.Data[18] = 0x02;
    m_factory.TagControl()->SetTag(3, token);
    EXPECT_EQ(periph.GetInsertedHopperID(3, true), 258);
}

TEST_F(PeriphBoxIdTest, CoinModuleAndRecyclerPositions) {
    CRororoduzPeriph& periph = Periph();
    m_factory.ESM2500()->SetAnswer(HopperIdAnswer(55));
    EXPECT_EQ(periph.GetInsertedHopperID(1, true), 55);
    m_factory.ESM2500()->SetAnswer(HopperIdAnswer(0, 5));
    EXPECT_EQ(periph.GetInsertedHopperID(2, true), 0);
    // One call for position 1, which succeeds at once, and three for position 2, whose answer
    // keeps failing: 1 + 3 = 4.
    EXPECT_EQ(m_factory.ESM2500()->Script().Count("SendGetHopperID"), 4);
    // The failure is logged under ReadTag although GetInsertedHopperID was called. The trailing
    // dash sets this text apart from the one that ReadsByPosition expects for a plain read.
    EXPECT_TRUE(Traced("ReadTag", "return Error CHS Error-"));

    m_factory.BNA6()->SetCashUnit(31);
    EXPECT_EQ(periph.GetInsertedHopperID(5, true), 31);
    // Without a recycler driver.
    m_periph.reset();
    m_factory.Omit(FakeDriver::BNA6);
    // A missing recycler gives -1, while a read that failed gives 0, so a caller must tell the two
    // apart and not take every value other than 0 for an identifier.
    EXPECT_EQ(Periph().GetInsertedHopperID(5, true), -1);
}

class PeriphBoxStateTest : public BoxFixture {
protected:
    // A hopper whose content value is not 0 is in use.
    CHopperFidiciary& StartedHopper(std::int32_t serial = 40, std::int32_t contentValue = 0) {
        // The variables and the content value are set before Start(), since they decide the state
        // the hopper begins in: with serial 40 it starts in place, with serial 0 it starts
        // extracted.
        CRororoduzPeriph& periph = Periph();
        const std::string name = Box("_FidHopper0");
        m_host.DeclareVariable(name, "Serial_Number_Hopper_0", serial);
        m_host.DeclareVariable(name, "NumberOfCoins", 20);
        m_host.DeclareVariable(name, "TypeOfCoins", 0);
        CHopperFidiciary& hopper = *periph.Boxes().Hopper(0);
        hopper.SetContentValue(contentValue);
        EXPECT_EQ(hopper.Start(&m_host, &m_host), INTA_RESULT_OK);
        return hopper;
    }
};

// A true sensor means that the box is out. An event arises only when the sensor contradicts the
// box's own state, so a repeated report changes nothing. The identifier is taken over at the
// insertion alone: 77 stays although a later report carries 88.
TEST_F(PeriphBoxStateTest, SensorPairsFollowTheBoxsOwnState) {
    CHopperFidiciary& hopper = StartedHopper();
    CRororoduzPeriph& periph = Periph();
    struct Step {
        std::int32_t id;
        bool sensor;
        bool extracted;
        std::size_t extractions, insertions;
    };
    const Step steps[] = {
        {0, false, false, 0, 0},   // in and reported in
        {0, true, true, 1, 0},     // taken out
        {0, true, true, 1, 0},     // reported out again
        {77, false, false, 1, 1},  // put back with its identifier
        {88, false, false, 1, 1},  // reported in again
    };
    for (const Step& s : steps) {
        periph.TreatHopperState(&hopper, s.id, s.sensor);
        EXPECT_EQ(hopper.IsExtracted(), s.extracted);
        EXPECT_EQ(AutoEvents(cash::EVT_BOX_EXTRACTED).size(), s.extractions);
        EXPECT_EQ(AutoEvents(cash::EVT_BOX_INSERTED).size(), s.insertions);
    }
    EXPECT_EQ(hopper.GetHopperID(), 77);
    EXPECT_EQ(ReadMovement(AutoEvents(cash::EVT_BOX_INSERTED).front()).report.serialNumber, 77u);
    EXPECT_TRUE(Traced("ThreatHopperState", "Detect Extraction"));
    EXPECT_TRUE(Traced("ThreatHopperState", "Detect Insertion"));
    // A position without a box hands over a null pointer, and the call has to return without
    // touching it.
    periph.TreatHopperState(nullptr, 0, true);
}

// A box never identified (serial 0) starts extracted; found in at its first report, it stood
// there at the start: no insertion is booked. Its later moves are, tagless or not.
TEST_F(PeriphBoxStateTest, AnUnidentifiedBoxInPlaceAtTheStartIsNotBookedAsInserted) {
    m_host.DeclareVariable(kPeriph, "NUMBER_INSERTION", 10);
    m_host.DeclareVariable(kPeriph, "NUMBER_EXTRACTION", 20);
    CHopperFidiciary& hopper = StartedHopper(0, 100);
    // The whole table below depends on this start state. A hopper that began in place would make
    // the first report a plain repetition and prove nothing.
    ASSERT_TRUE(hopper.IsExtracted());
    CRororoduzPeriph& periph = Periph();
    const auto value = [&](const char* name) { return m_host.Variable(kPeriph, name); };
    struct Step {
        bool sensor;
        std::int32_t insertions, extractions;
    };
    // The first report leaves 10 and 20 as they are although the box changes from extracted to in
    // place. After that each change counts once: out gives 21, in gives 11, out 22, in 12. The
    // identifier stays 0 throughout, so the counting does not depend on a tag.
    const Step steps[] = {
        {false, 10, 20},  // in at the start
        {true, 10, 21},   // taken out
        {false, 11, 21},  // put back, still without a tag
        {true, 11, 22},  {false, 12, 22},
    };
    for (const Step& s : steps) {
        periph.TreatHopperState(&hopper, 0, s.sensor);
        EXPECT_EQ(hopper.IsExtracted(), s.sensor);
        EXPECT_EQ(value("NUMBER_INSERTION"), s.insertions);
        EXPECT_EQ(value("NUMBER_EXTRACTION"), s.extractions);
    }
}

TEST_F(PeriphBoxStateTest, BoxesOfThePositions) {
    CRororoduzPeriph& periph = Periph();
    // A null entry is a valid answer and not only a range error. Positions 0, 3 and 8 lie within
    // 0..9 and can be read by the tag reader, but no box object belongs to them, so callers have
    // to test the pointer.
    const std::pair<std::int32_t, CHopperBase*> table[] = {
        {0, nullptr},
        {1, periph.Boxes().Hopper(0)},
        {2, periph.Boxes().Hopper(1)},
        {3, nullptr},
        {4, periph.Boxes().Till()},
        {5, periph.Boxes().BankNotes()},
        {6, periph.Boxes().BNDispenser(0)},
        {7, periph.Boxes().BNDispenser(1)},
        {8, nullptr},
        {9, periph.Boxes().BillTrash()},
        {-1, nullptr},
        {10, nullptr},
    };
    for (const auto& [position, box] : table) EXPECT_EQ(periph.GetBoxForPosition(position), box) << position;
}

TEST_F(PeriphBoxStateTest, TreatHopperVariablesAndAlarmRecomputation) {
    CRororoduzPeriph& periph = Periph();
    for (const char* name :
         {"GLOBAL_AMOUNT", "AGENT_ADDED_AMOUNT", "AGENT_REMOVED_AMOUNT", "NUMBER_INSERTION", "NUMBER_EXTRACTION"}) {
        // Starting every variable at 1000 makes a counter that is overwritten, or the wrong one
        // being changed, visible at once.
        m_host.DeclareVariable(kPeriph, name, 1000);
    }
    const auto value = [&](const char* name) { return m_host.Variable(kPeriph, name); };
    periph.TreatInsertion(periph.Boxes().Hopper(0), 500);
    EXPECT_EQ(value("NUMBER_INSERTION"), 1001);
    EXPECT_EQ(value("GLOBAL_AMOUNT"), 1500);
    EXPECT_EQ(value("AGENT_ADDED_AMOUNT"), 1500);
    // Note the argument order: the amount comes first here and the box first in TreatInsertion.
    // The global amount falls from 1500 back to 1000, while the removed amount grows from 1000 to
    // 1500; the added amount keeps its 1500.
    periph.TreatExtraction(500, periph.Boxes().Hopper(0));
    EXPECT_EQ(value("GLOBAL_AMOUNT"), 1000);
    EXPECT_EQ(value("AGENT_REMOVED_AMOUNT"), 1500);
    EXPECT_EQ(value("NUMBER_EXTRACTION"), 1001);
    // An empty box still counts as an insertion, 1001 to 1002, but adds no money.
    periph.TreatInsertion(periph.Boxes().Hopper(0), 0);
    EXPECT_EQ(value("NUMBER_INSERTION"), 1002);
    EXPECT_EQ(value("AGENT_ADDED_AMOUNT"), 1500);

    // Which device's out-of-service alarm each box recomputes.
    struct Case {
        CHopperBase* box;
        int bna, chs;
    };
    const Case cases[] = {
        {periph.Boxes().BankNotes(), 1, 0},
        {periph.Boxes().Vault(0), 0, 1},
        {periph.Boxes().Vault(1), 0, 1},
        {periph.Boxes().Hopper(1), 0, 0},
    };
    for (const Case& c : cases) {
        // The log mark is taken anew before each call, so the alarm runs of the extraction and of
        // the full report are counted apart.
        std::size_t from = m_host.LogLines().size();
        periph.TreatExtraction(0, c.box);
        EXPECT_EQ(TracesSince(m_host, from, "UpdateBnaOOSAlarm", "Begin"), c.bna);
        EXPECT_EQ(TracesSince(m_host, from, "UpdateChsOOSAlarm", "Begin"), c.chs);
        from = m_host.LogLines().size();
        periph.TreatBoxFull(c.box);
        EXPECT_EQ(TracesSince(m_host, from, "UpdateBnaOOSAlarm", "Begin"), c.bna);
    }
}

}  // namespace
