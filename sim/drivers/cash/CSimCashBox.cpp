/*
 * Simulates one cash box: its operations go through the base class helpers Queued or Call, and its
 * outcomes are raised as events. Complete asks the shared state which event a command should end
 * with and raises it through the master peripheral, under this box's component name. The box's tag
 * is its own data, guarded by m_tagMutex and copied in and out whole. WriteTag replaces it and a
 * successful ReadTag reports it.
 */
#include "sim/drivers/cash/CSimCashBox.h"

#include <cstddef>
#include <cstring>

#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CPayloadBuilder.h"
#include "Services/Inta/ECmdType.h"
#include "Services/Inta/ExecCommands.h"

// The box keeps references to the state, threads and master, so all three must outlive it.
CSimCashBox::CSimCashBox(CSimCashState& state, CSimCashThreads& threads, CSimCashPeripheral& master,
                         std::string component, std::uint32_t index)
    : CSimCashPeripheral(state, std::move(component), ECMDTYPE_HOPPER, false),
      m_threads(threads),
      m_master(master),
      m_index(index) {
    // Gives each index a different starting id: box 3 begins with 1003. A later SetTag replaces
    // the whole tag, this id included.
    m_tag.hopperId = 1000 + index;
}

// Returns a copy made under the lock, so a reader cannot see a half-written tag.
cash::RororoduzTagData CSimCashBox::Tag() const {
    std::lock_guard lock(m_tagMutex);
    return m_tag;
}

void CSimCashBox::SetTag(const cash::RororoduzTagData& tag) {
    std::lock_guard lock(m_tagMutex);
    m_tag = tag;
}

std::uint32_t CSimCashBox::DistributeItem(std::uint32_t count) {
    return Queued("DistributeItem", cash::CMD_DISTRIBUTE_ITEM, count);
}
// Calls made through Call pass m_index, since the name alone does not say which box is meant. The
// queued operations leave it out.
std::uint32_t CSimCashBox::AcceptExtraction() { return Call("Hopper_AcceptExtraction", 0, m_index); }
std::uint32_t CSimCashBox::DenyExtraction() { return Call("Hopper_DenyExtraction", 0, m_index); }
std::uint32_t CSimCashBox::PutIntoService(std::int32_t serialNumber, std::uint32_t contentType, std::uint32_t count,
                                          std::uint32_t reserved) {
    return Queued("PutIntoService", cash::CMD_PUT_INTO_SERVICE, serialNumber, contentType, count, reserved);
}
std::uint32_t CSimCashBox::MoveIntoBox(std::uint32_t vault, std::uint32_t coins) {
    return Queued("MoveIntoBox", cash::CMD_MOVE_INTO_BOX, vault, coins);
}
std::uint32_t CSimCashBox::Dump(std::uint32_t destination, std::uint32_t maxItems) {
    return Queued("Dump", cash::CMD_DUMP, destination, maxItems);
}
std::uint32_t CSimCashBox::ReadTag() { return Queued("ReadTag", cash::CMD_READ_TAG); }
std::uint32_t CSimCashBox::WriteTag(const cash::RororoduzTagData* tag) {
    // A null tag is still queued, with id 0, but changes nothing. For a real one the stored tag is
    // replaced here, as soon as the command is accepted, without waiting for Complete.
    const std::uint32_t result = Queued("WriteTag", cash::CMD_WRITE_TAG, tag != nullptr ? tag->hopperId : 0u);
    // The tag is written unless the write fails; a completion of 0 only loses its report.
    if (result == 0 && tag != nullptr && m_state.Completion("WriteTag") != INTA_EVENT_FAILURE) SetTag(*tag);
    return result;
}
std::uint32_t CSimCashBox::HopperReserved(std::uint32_t value1, std::uint32_t value2) {
    return Call("HopperReserved", 0, m_index, value1, value2);
}
std::uint32_t CSimCashBox::IsAllowtoDump(std::uint32_t vault) { return Call("IsAllowtoDump", 0, m_index, vault); }

// Starts from the fixed report and sets the content list at the offset of its content field, so
// that offset has to follow the struct's layout.
std::vector<std::uint8_t> CSimCashBox::MovementReport(const cash::RororoduzBoxReport& report,
                                                      const std::vector<cash::RororoduzBoxContent>& content) {
    cash::CPayloadBuilder builder(report);
    builder.SetList(offsetof(cash::RororoduzBoxReport, content), content);
    return builder.Bytes();
}

void CSimCashBox::Complete(const char* name, std::uint32_t command) {
    const std::uint32_t eventType = m_state.Completion(name);
    // Type 0 means that no event is raised, so a caller waiting for this command gets no
    // completion from here.
    if (eventType == 0) return;
    // Only a successful tag read carries data. A failed read and the other commands raise their
    // event with a null pointer and size 0.
    if (command == cash::CMD_READ_TAG && eventType == INTA_EVENT_SUCCESS) {
        const cash::RororoduzTagData tag = Tag();
        m_master.Raise(false, Component(), command, eventType, &tag, sizeof(tag));
        return;
    }
    m_master.Raise(false, Component(), command, eventType, nullptr, 0);
}
