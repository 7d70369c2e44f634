#pragma once
// The machine's EqController servant: the central system reads tags one by one
// or in bulk, writes tags and sets the event handler that the machine notifies
// of each changed tag. Values pass as octets through IEquipmentProxy_v2; the
// supervision-tag dictionary says how each travels in an any.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "MsgCom/equipmentinterface/equ_sps_skel.h"
#include "platform/RecursiveLock.h"

class CTrace;
class IEquipmentProxy_v2;

class EqController_impl_v2 : public POA_XARN::EqController {
public:
    static constexpr std::uint32_t kValueCapacity = 4096;
    // Beyond what the component forwards, a written value is refused.
    static constexpr std::uint32_t kMaxWrittenValue = 5000;

    // `allowed`: the central systems' IPv4 addresses (network order); when set, an event handler
    // with any address outside them is refused.
    EqController_impl_v2(IEquipmentProxy_v2* proxy, CTrace* trace, std::vector<std::uint32_t> allowed = {});

    // XARN::EqController, on the ORB's threads.
    void write(const char* tag, const CORBA::Any& value) override;
    void read(const char* tag, CORBA::Any_out value) override;
    void bulkRead(XARN::StatusList_out tags) override;
    void setEventHandler(XARN::EventHandler_ptr handler) override;

    // The machine's calls.
    bool Send(const char* tag, const std::uint8_t* value, std::int32_t length);
    bool Send(const char* tag);
    bool IsEventHandlerAlive();

    // Stored octets (16-bit values most significant first) into an any; the trace text gains the value.
    bool Uint16ToCorbaAny(const std::uint8_t* data, std::uint32_t length, CORBA::Any& any, std::string& text);
    bool UshortSeqToCorbaAny(const std::uint8_t* data, std::uint32_t length, CORBA::Any& any, std::string& text);
    bool OctetSeqToCorbaAny(const std::uint8_t* data, std::uint32_t length, CORBA::Any& any, std::string& text);

private:
    // At least the two octets of one value; traced when not.
    bool HoldsAValue(const std::uint8_t* data, std::uint32_t length);
    // By the tag's transportation type; `known` false when the dictionary lacks the tag.
    // By transportation type 0 (ushort), 1 (ushort sequence) or 2 (octet sequence); `text`, when
    // given, gains the value.
    bool ToAny(int type, const std::uint8_t* data, std::uint32_t length, CORBA::Any& any, std::string* text);
    bool Convert(const char* tag, const std::uint8_t* data, std::uint32_t length, CORBA::Any& any, std::string& text);
    XARN::EventHandler_ptr Handler();
    // notify on the handler; false, traced with `failure`, when it fails (no handler included).
    bool Notify(const XARN::Status& status, const char* failure);

    platform::RankedMutex m_handlerLock{platform::locks::kEqControllerHandler};
    XARN::EventHandler_var m_eventHandler;
    IEquipmentProxy_v2* const m_pEquipmentProxy;
    CTrace* const m_pTrace;
    const std::vector<std::uint32_t> m_allowed;
};
