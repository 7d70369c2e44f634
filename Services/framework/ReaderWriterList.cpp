/*
 * Rebuilds the caller's list of reader/writers in a fixed order, taking the two card readers first
 * and then the two dispensers. Component access and alarm state come in as functions, so nothing
 * is kept between calls.
 */
#include "Services/framework/ReaderWriterList.h"

#include "KivCore/IComponent.h"
#include "Services/framework/IDispenser.h"
#include "Services/framework/IReaderWriterSource.h"

namespace {

constexpr std::int16_t kDisconnectedAlarm = 1;
constexpr std::int16_t kDispenserReaderAlarm = 20;

}  // namespace

void CollectReaderWriters(const ComponentLookup& component, const AlarmLookup& alarm,
                          std::vector<ICmdReaderWriter*>& list) {
    list.clear();
    // The look-up hands out components; each is seen through the interface it offers.
    for (const EComponentId id : {FRONT_READER_COMP, BACK_READER_COMP}) {
        // A null component casts to null too, so an absent reader is skipped like one of another
        // type.
        auto* reader = dynamic_cast<IReaderWriterSource*>(component(id));
        if (reader == nullptr) continue;
        ICmdReaderWriter* rw = reader->GetReaderWriter();
        if (rw != nullptr && alarm(id, kDisconnectedAlarm) == 0) list.push_back(rw);
    }
    for (const EComponentId id : {CSC_DISPENSER_COMP, CT_DISPENSER_COMP}) {
        auto* dispenser = dynamic_cast<IDispenser*>(component(id));
        if (dispenser == nullptr) continue;
        ICmdReaderWriter* rw = dispenser->GetReaderWriter();
        // With alarm 20 raised but alarm 1 clear, the dispenser's reader stays listed.
        if (rw != nullptr && !(alarm(id, kDispenserReaderAlarm) != 0 && alarm(id, kDisconnectedAlarm) != 0))
            list.push_back(rw);
    }
}
