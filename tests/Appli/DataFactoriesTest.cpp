/*
 * Checks that the registered component factories turn data-layer keys into components of the
 * expected class: a directory is filled, then each key is looked up, its factory run and the
 * result tested by dynamic cast.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Appli/CFactoryDirectory.h"
#include "Appli/FactoryTable.h"
#include "Data/CDatabase.h"
#include "Data/CFinancialCounter.h"
#include "Data/CMaintenanceCounter.h"
#include "Data/CParameters.h"
#include "KivCore/ComponentIds.h"
#include "tests/support/TestRoot.h"

namespace {

template <class T>
void ExpectCreates(const CFactoryDirectory& directory, const char* key, std::int32_t id) {
    IComponentFactory* factory = directory.Find(key);
    // Leaves only this helper on a null factory, so the caller still checks its remaining keys.
    ASSERT_NE(factory, nullptr) << key;
    const ComponentPtr component = factory->Create(id);
    // A null component fails here too, since casting null gives null.
    EXPECT_NE(dynamic_cast<T*>(component.get()), nullptr) << key;
}

TEST(DataFactoriesTest, DataLayerKeysCreateTheirComponents) {
    testsupport::TestRoot root;
    CFactoryDirectory directory;
    RegisterComponentFactories(directory);
    ExpectCreates<CDatabase>(directory, "CDatabase", DATABASE_COMP);
    ExpectCreates<CMaintenanceCounter>(directory, "CMaintenanceCounter", MAINTENANCE_COUNTER_COMP);
    ExpectCreates<CFinancialCounter>(directory, "CFinancialCounter", FINANCIAL_COUNTER_COMP);
    ExpectCreates<CParameters>(directory, "CParameters", PARAM_COMP);
}

}  // namespace
