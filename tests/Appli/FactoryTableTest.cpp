/*
 * Checks the factory table through the directory it fills, and the directory's own rules for keys.
 * The table tests register the factories first and then look keys up; where one is found, Create
 * runs and its result is compared by address with a known object. The last test fills a directory
 * by hand with stub factories.
 */
#include "Appli/FactoryTable.h"

#include <gtest/gtest.h>

#include <memory>

#include "Appli/CFactoryDirectory.h"
#include "Appli/src/application/CApplication.h"
#include "Data/CHistories.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/ComponentIds.h"
#include "tests/support/TestRoot.h"

namespace {

class NullFactory : public IComponentFactory {
public:
    ComponentPtr Create(std::int32_t) override { return nullptr; }
};

TEST(FactoryTableTest, DispatcherFactoryGivesTheOneDispatcherForAnyIdentifier) {
    testsupport::TestRoot root;
    CFactoryDirectory directory;
    RegisterComponentFactories(directory);

    IComponentFactory* factory = directory.Find("CDispatcher");
    ASSERT_NE(factory, nullptr);
    IComponent* const dispatcher = &CDispatcher::GetInstance();
    // The same address is expected for -1 and 1000 as well, so the result can't depend on the
    // identifier.
    for (const std::int32_t id :
         {std::int32_t{DISPATCHER_COMP}, std::int32_t{SELF_COMP}, std::int32_t{ADDVALUE_CSC_COMP}, -1, 1000})
        EXPECT_EQ(factory->Create(id).get(), dispatcher) << id;
}

TEST(FactoryTableTest, UnbuiltKindsHaveNoFactoryYet) {
    CFactoryDirectory directory;
    RegisterComponentFactories(directory);
    EXPECT_EQ(directory.Find("cdispatcher"), nullptr);  // keys match exactly
    EXPECT_EQ(directory.Find("CNoSuchComponent"), nullptr);
}

// The application the table makes records into the histories it is given.
TEST(FactoryTableTest, TheApplicationIsGivenTheHistories) {
    testsupport::TestRoot root;
    // Declared before the application, so it is destroyed after the object that refers to it.
    CHistories histories;
    CFactoryDirectory directory;
    RegisterComponentFactories(directory, {nullptr, &histories, nullptr});
    IComponentFactory* factory = directory.Find("CApplication");
    ASSERT_NE(factory, nullptr);
    const ComponentPtr application = factory->Create(APPLICATION_COMP);
    auto* made = dynamic_cast<CApplication*>(application.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(&made->Histories(), &histories);
}

TEST(CFactoryDirectoryTest, KeepsRegistrationOrderAndRefusesDuplicates) {
    CFactoryDirectory directory;
    NullFactory shared;
    EXPECT_TRUE(directory.Register("B", std::make_unique<NullFactory>()));
    // The directory must not delete this one: it is a local object of the test.
    EXPECT_TRUE(directory.RegisterShared("A", &shared));
    EXPECT_FALSE(directory.Register("B", std::make_unique<NullFactory>()));
    EXPECT_FALSE(directory.Register("C", nullptr));
    // B before A shows registration order, not sorting; the refused second B and the null C leave
    // no key behind.
    EXPECT_EQ(directory.Keys(), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(directory.Find("A"), &shared);

    directory.Clear();
    EXPECT_EQ(directory.Find("B"), nullptr);
    EXPECT_TRUE(directory.Keys().empty());
}

}  // namespace
