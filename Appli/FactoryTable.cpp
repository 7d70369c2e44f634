/*
 * Fills the caller's directory with one factory per component key and passes each factory the
 * shared objects it depends on. The keys are the strings that BuildStartLevels puts into its
 * descriptors, so a key spelled differently here would leave that component without a factory.
 * Optional links arrive as null pointers and are handed on as null. Once the keys are registered,
 * two install calls complete the set-up around the security agent and the file verifier.
 */
#include "Appli/FactoryTable.h"

#include <memory>

#include "Appli/CFactoryDirectory.h"
#include "Appli/CModeHosts.h"
#include "Appli/src/application/CApplicationFactory.h"
#include "Appli/src/versions/CVersionFactory.h"
#include "Appli/src/versions/CVersionHandler.h"
#include "Central_Proxy/CCentralProxyFactoryKIV.h"
#include "Data/CDatabaseFactory.h"
#include "Data/CFinancialCounterFactory.h"
#include "Data/CHistories.h"
#include "Data/CLogFactory.h"
#include "Data/CMaintenanceCounterFactory.h"
#include "Data/CParametersFactory.h"
#include "KivBase/CDispatcher.h"
#include "KivBase/CDispatcherFactory.h"
#include "mmi/CMMIFactory.h"
#include "Monitoring/CAlarmMngrFactory.h"
#include "MsgCom/CCorbaInterface_v2.h"
#include "MsgCom/CMsgComFactory.h"
#include "Peripherals/CDiskMonitorFactory.h"
#include "Peripherals/CFileComFactory.h"
#include "Peripherals/CTimeWatcherFactory.h"
#include "securityagent/CSecurityAgentKIV.h"
#include "securityagent/CSecurityAgentKIVFactory.h"
#include "Services/framework/CServicesFactory.h"
#include "TicketProcessing/CTicketProcessingFactory.h"

// One line per key, in the mode manager's registration order. A key whose
// component is not built yet has no line: the mode manager finds no factory
// for it and leaves the component uncreated, with a trace.
void RegisterComponentFactories(CFactoryDirectory& directory, const SFactoryLinks& links) {
    // The root servant's module rows, from the version handler once it has gathered them.
    IModuleVersions* const versions = links.versions != nullptr ? &links.versions->ModuleVersions() : nullptr;
    // Each factory is moved into the directory call as a unique_ptr, so nothing here keeps a
    // handle to it. The order of these lines is not the start order, which comes from the levels
    // in the start table.
    directory.Register("CDispatcher", std::make_unique<CDispatcherFactory>());
    directory.Register("CAlarmMngr", std::make_unique<CAlarmMngrFactory>());
    directory.Register("CDiskMonitor", std::make_unique<CDiskMonitorFactory>());
    directory.Register("CDatabase", std::make_unique<CDatabaseFactory>());
    directory.Register("CMaintenanceCounter", std::make_unique<CMaintenanceCounterFactory>());
    directory.Register("CFinancialCounter", std::make_unique<CFinancialCounterFactory>());
    directory.Register("CParameters", std::make_unique<CParametersFactory>());
    // The log factory takes the address of the security agent's single instance. The start table
    // puts CSecurityFactory on level 3 and CLog on level 4.
    directory.Register("CLog", std::make_unique<CLogFactory>(&CSecurityAgentKIV::GetInstance()));
    directory.Register("CSecurityFactory", std::make_unique<CSecurityAgentKIVFactory>());
    // One key serves many components: the servitude component on level 5 and the peripheral
    // services on level 6 all name CServicesFactory in their descriptors.
    directory.Register("CServicesFactory", std::make_unique<CServicesFactory>(SServiceLinks{
                                               &CDispatcher::GetInstance(), links.mode, links.histories}));
    directory.Register("CTimeWatcher", std::make_unique<CTimeWatcherFactory>());
    // The module rows pointer is null when the caller gave no version handler, which the default
    // links argument allows.
    directory.Register(
        "CMsgCom", std::make_unique<CMsgComFactory>(CorbaClientFactory(versions, &CSecurityAgentKIV::GetInstance())));
    directory.Register("CFileCom", std::make_unique<CFileComFactory>());
    directory.Register("CCentralProxy", std::make_unique<CCentralProxyFactoryKIV>(1));
    directory.Register("CTicketProcessing", std::make_unique<CTicketProcessingFactory>());
    // CheckoutView is called through the pointer, so the null test must come first; without
    // histories the factory receives a null view.
    directory.Register("CMMIFactory", std::make_unique<CMMIFactory>(
                                          links.histories != nullptr ? &links.histories->CheckoutView() : nullptr));
    directory.Register("CApplication", std::make_unique<CApplicationFactory>(links.histories, links.versions));
    directory.Register("CVersion", std::make_unique<CVersionFactory>());
    InstallSecurityAgentHosts(CSecurityAgentKIV::GetInstance());
    InstallProcessFileVerifier();
}
