#include "Services/framework/ServiceLinks.h"

#include "KivBase/CDispatcher.h"
#include "KivCore/ModeAccess.h"

SServiceLinks SServiceLinks::Process() {
    // The dispatcher is one per process by nature: the one place the services name it.
    return {&CDispatcher::GetInstance(), GetModeAccess()};
}
