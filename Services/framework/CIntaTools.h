#pragma once
// One service's host objects and their link to the service. A driver library
// keeps pointers to them until the process ends, so they outlive the
// service: KeepForProcess holds every set until then.
#include <memory>
#include <string>
#include <string_view>

#include "Services/framework/CDmAlarmFwd.h"
#include "Services/framework/CDmConfig.h"
#include "Services/framework/CDmEventFwd.h"
#include "Services/framework/CDmLog.h"
#include "Services/framework/CDmVariableFwd.h"
#include "Services/framework/CFakeDataManager.h"
#include "Services/framework/CIntaOwnerLink.h"

class CIntaTools {
public:
    CIntaTools(std::string_view componentName, std::string serviceSection)
        : log(link),
          variable(link),
          config(componentName, link, std::move(serviceSection)),
          alarm(link),
          events(link),
          dataManager(&alarm, &config, &variable, &log) {}
    CIntaTools(const CIntaTools&) = delete;
    CIntaTools& operator=(const CIntaTools&) = delete;

    // Hands the set to the process; the pointer stays valid until the process ends.
    static CIntaTools* KeepForProcess(std::unique_ptr<CIntaTools> tools);

    CIntaOwnerLink link;
    CDmLog log;
    CDmVariableFwd variable;
    CDmConfig config;
    CDmAlarmFwd alarm;
    CDmEventFwd events;
    CFakeDataManager dataManager;
};
