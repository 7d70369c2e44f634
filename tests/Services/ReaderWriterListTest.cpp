// The reader/writers of the card services: a started contactless-ticket
// dispenser is listed unless both its alarms 20 and 1 are raised.
#include "Services/framework/ReaderWriterList.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "tests/Services/DispenserFixture.h"

namespace {

// CollectReaderWriters gets its components and alarm states through two callbacks, so these tests
// feed it the fixture's real service together with alarms held in a plain map. List() runs one
// collection, and each test changes the alarms or stops the service between runs.
class ReaderWriterListTest : public dispensertest::DispenserFixture {
protected:
    ReaderWriterListTest() : DispenserFixture(CT_DISPENSER_COMP) {}

    std::vector<ICmdReaderWriter*> List() {
        // The two null entries must be gone afterwards: the function replaces the list's content
        // and does not append to it.
        std::vector<ICmdReaderWriter*> list{nullptr, nullptr};
        CollectReaderWriters(
            [this](EComponentId id) -> IComponent* { return id == CT_DISPENSER_COMP ? m_service.get() : nullptr; },
            [this](std::int16_t component, std::int16_t alarm) {
                // Looking up a missing key inserts 0, so an alarm that was not set counts as not
                // raised.
                return m_alarms[{component, alarm}];
            },
            list);
        return list;
    }

    std::map<std::pair<int, int>, std::int32_t> m_alarms;
};

TEST_F(ReaderWriterListTest, TheDispensersReaderIsListedUnlessBothItsAlarmsAreRaised) {
    StartClean();
    ICmdReaderWriter* reader = m_service->GetReaderWriter();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(List(), (std::vector<ICmdReaderWriter*>{reader}));
    m_alarms[{CT_DISPENSER_COMP, 20}] = 1;
    EXPECT_EQ(List(), (std::vector<ICmdReaderWriter*>{reader}));
    m_alarms[{CT_DISPENSER_COMP, 1}] = 1;
    EXPECT_TRUE(List().empty());
    // With the alarms down again, the empty list below is due to Stop alone.
    m_alarms.clear();
    m_service->Stop();
    EXPECT_TRUE(List().empty());
}

TEST_F(ReaderWriterListTest, WithoutCardServicesTheListIsEmpty) {
    std::vector<ICmdReaderWriter*> list{nullptr};
    CollectReaderWriters([](EComponentId) -> IComponent* { return nullptr; },
                         [](std::int16_t, std::int16_t) { return 0; }, list);
    EXPECT_TRUE(list.empty());
}

}  // namespace
