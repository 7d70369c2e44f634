/*
 * Serves a central system's CORBA calls and sends the machine's tag notifications back to it. For
 * a read, octets from the proxy pass through Convert, which looks up the tag's type, to ToAny,
 * which builds the any; bulkRead already has the types and calls ToAny directly. In the other
 * direction write flattens an any into octets for TreatRcvTag. setEventHandler stores a reference
 * under m_handlerLock, and Send and IsEventHandlerAlive work on copies of it, so they fail until a
 * handler is set. Most of this work runs inside Guarded, which turns exceptions into trace lines,
 * so failures show in results and traces.
 */
#include "MsgCom/EqController_impl_v2.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "Data/SupervisionTagReader.h"
#include "kivtools/CTrace.h"
#include "kivtools/ReverseBytes.h"
#include "MsgCom/IEquipmentProxy_v2.h"
#include "MsgCom/ReferenceHosts.h"
#include "MsgCom/XarnErrorTexts.h"
#include "platform/Clock.h"
#include "platform/Format.h"

namespace {

// strnlen bounds the scan, so a longer text is cut without being read to its end: with length 7,
// "ABCDEFGHI" gives "ABCDEFG". `text` must not be null, so callers test for that first.
std::string Cut(const char* text, std::size_t length) { return std::string(text, strnlen(text, length)); }

// The any's value as its marshalled bytes, to read an array of any length.
bool ReadUshortArray(const CORBA::Any& any, CORBA::ULong count, std::vector<CORBA::UShort>& values) {
    // An array is marshalled without a length of its own, so `count` has to come from the any's
    // type code, as UshortArrayLength gives it. A larger count would read past the data.
    cdrMemoryStream stream;
    any.NP_marshalDataOnly(stream);
    values.resize(count);
    for (CORBA::UShort& value : values) value <<= stream;
    return true;
}

// The element count of an alias of an array of unsigned short, 0 for another kind.
CORBA::ULong UshortArrayLength(const CORBA::Any& any) {
    // Each kind is tested before content_type() or length(), which raise BadKind on kinds that
    // lack them. Just one alias level is unwrapped: an alias of an alias, a bare array and an
    // array of arrays all give 0.
    CORBA::TypeCode_var type = any.type();
    if (type->kind() != CORBA::tk_alias) return 0;
    CORBA::TypeCode_var content = type->content_type();
    if (content->kind() != CORBA::tk_array) return 0;
    CORBA::TypeCode_var element = content->content_type();
    return element->kind() == CORBA::tk_ushort ? content->length() : 0;
}

// Least significant octet first, whatever the host's own order: 0x1234 is appended as 34 12.
void PutMachineOrder(std::vector<std::uint8_t>& out, CORBA::UShort value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Runs `body`, writing the error line of `operation` for whatever it throws.
template <class Body>
void Guarded(CTrace& trace, const std::string& operation, Body body) {
    // The handlers go from derived to base, since the first match wins: COMM_FAILURE is a
    // SystemException, which is a CORBA::Exception. Nothing is rethrown, so a servant method using
    // this returns normally to its caller even when the body failed.
    try {
        body();
    } catch (const XARN::GeneralException&) {
        trace.Error(operation + " XARN::GeneralException", 0, __FILE__, __LINE__);
    } catch (const CORBA::COMM_FAILURE&) {
        trace.Error(operation + " CORBA::COMM_FAILURE", 0, __FILE__, __LINE__);
    } catch (const CORBA::SystemException&) {
        trace.Error(operation + " CORBA::SystemException", 0, __FILE__, __LINE__);
    } catch (const CORBA::Exception&) {
        trace.Error(operation + " CORBA::Exception", 0, __FILE__, __LINE__);
    } catch (...) {
        trace.Error(operation + " Internal exception", 0, __FILE__, __LINE__);
    }
}

}  // namespace

// The proxy and the trace are kept as plain pointers and are not owned, so both must outlive the
// servant. `allowed` never changes after this, which lets setEventHandler read it without the
// lock.
EqController_impl_v2::EqController_impl_v2(IEquipmentProxy_v2* proxy, CTrace* trace, std::vector<std::uint32_t> allowed)
    : m_pEquipmentProxy(proxy), m_pTrace(trace), m_allowed(std::move(allowed)) {}

// The two-octet minimum holds for every type ToAny handles, so an octet sequence of a single octet
// is refused just like null or empty data.
bool EqController_impl_v2::HoldsAValue(const std::uint8_t* data, std::uint32_t length) {
    if (data && length >= 2) return true;
    m_pTrace->Error("Uint16ToCorbaAny(...), data type error", 1, __FILE__, __LINE__);
    return false;
}

// This and the two methods after it fix the type (0, 1 or 2) themselves, so no dictionary lookup
// takes place.
bool EqController_impl_v2::Uint16ToCorbaAny(const std::uint8_t* data, std::uint32_t length, CORBA::Any& any,
                                            std::string& text) {
    return ToAny(0, data, length, any, &text);
}

bool EqController_impl_v2::UshortSeqToCorbaAny(const std::uint8_t* data, std::uint32_t length, CORBA::Any& any,
                                               std::string& text) {
    return ToAny(1, data, length, any, &text);
}

bool EqController_impl_v2::OctetSeqToCorbaAny(const std::uint8_t* data, std::uint32_t length, CORBA::Any& any,
                                              std::string& text) {
    return ToAny(2, data, length, any, &text);
}

// On false the any is left untouched, which bulkRead relies on when it converts straight into a
// list slot. The type is checked before the data, so an unknown type is reported in `text` and
// short data in the trace.
bool EqController_impl_v2::ToAny(int type, const std::uint8_t* data, std::uint32_t length, CORBA::Any& any,
                                 std::string* text) {
    if (type < 0 || type > 2) {
        if (text) *text += "TransportationType unknown !";
        return false;
    }
    if (!HoldsAValue(data, length)) return false;
    switch (type) {
        case 0: {
            std::uint16_t value = 0;
            // The stored value has its most significant octet first; on a little-endian host the
            // octets 01 2C become 300.
            ReverseBytes(data, &value, 2);
            any <<= static_cast<CORBA::UShort>(value);
            if (text) *text += platform::Format(" %d", static_cast<int>(value));
            break;
        }
        case 1: {
            XARN::UnsignedShortSequence sequence;
            // The division drops an odd last octet: 5 octets give 2 elements, and the loop stops
            // at the same bound.
            sequence.length(length / 2);
            if (text) *text += platform::Format(" UshortSeq[%d]", static_cast<int>(length / 2));
            for (CORBA::ULong i = 0; i < length / 2; ++i) {
                std::uint16_t value = 0;
                ReverseBytes(data + 2 * i, &value, 2);
                sequence[i] = value;
                if (text) *text += platform::Format(" %d", static_cast<int>(value));
            }
            any <<= sequence;
            break;
        }
        // Type 2 is the one value that gets here, as the range check above has turned away the
        // others.
        default: {
            XARN::OctetSequence sequence;
            sequence.length(length);
            if (text) *text += platform::Format(" OctetSeq[%d]", static_cast<int>(length));
            for (CORBA::ULong i = 0; i < length; ++i) {
                sequence[i] = data[i];
                if (text) *text += platform::Format(" %02X", static_cast<unsigned>(data[i]));
            }
            // Insertion by reference makes the any copy the sequence, so the local one may go out
            // of scope.
            any <<= sequence;
            break;
        }
    }
    return true;
}

// `text` is appended to, not replaced, so the caller's trace line ends with either the value or
// the reason for the failure. A tag missing from the dictionary fails here before its data is
// looked at.
bool EqController_impl_v2::Convert(const char* tag, const std::uint8_t* data, std::uint32_t length, CORBA::Any& any,
                                   std::string& text) {
    int type = 0;
    if (!m_pEquipmentProxy->SupervisionTags().GetAnyType(tag, type)) {
        text += "GetTransportationType() failed !";
        return false;
    }
    return ToAny(type, data, length, any, &text);
}

void EqController_impl_v2::read(const char* tag, CORBA::Any_out value) {
    // Created before the guarded part because an any returned as an out parameter must exist even
    // when the read fails. The central system then gets an empty any and no exception.
    value = new CORBA::Any;
    Guarded(*m_pTrace, "read( const char* pszTag, CORBA::Any_out pData )", [&] {
        std::string text = "Read () " + (tag ? Cut(tag, 7) : std::string());
        bool converted = false;
        if (!tag) {
            text += "RCV tag is NULL";
        } else {
            // Called before the value is fetched, so the command counts even when the tag turns
            // out to have no value.
            m_pEquipmentProxy->OnCentralCommand(tag);
            std::vector<std::uint8_t> buffer(kValueCapacity, 0);
            std::uint32_t size = 0;
            if (!m_pEquipmentProxy->GetTagValue(tag, buffer.data(), size, kValueCapacity)) {
                text += "GetTagValue() failed !";
            } else {
                // Converted into a local any first and copied out on success, so a failed read
                // leaves the answer empty.
                CORBA::Any answer;
                converted = Convert(tag, buffer.data(), size, answer, text);
                if (converted) *value.ptr() = answer;
            }
        }
        if (converted) {
            std::printf("Tag name = %s\n", tag);
            m_pTrace->Debug(text, 0, __FILE__, __LINE__);
        } else {
            m_pTrace->Error(text, 1, __FILE__, __LINE__);
        }
    });
}

void EqController_impl_v2::bulkRead(XARN::StatusList_out tags) {
    tags = new XARN::StatusList;
    Guarded(*m_pTrace, "bulkRead", [&] {
        m_pTrace->Debug("Enterring in bulkRead(...), Could not retrieve uint16 value from MsgCom ! ", 1, __FILE__,
                        __LINE__);
        // The list's text is built only for a trace that keeps it.
        int level = 0;
        // With `traced` null, ToAny skips its formatting, which would otherwise run for each
        // element of each listed value.
        m_pTrace->GetTraceLevel(level);
        std::string text;
        std::string* const traced = level >= CTrace::kDebug ? &text : nullptr;
        // `listed`, `names` and `values.entries` share one index. GetTagValues keeps the order of
        // the names and marks a tag without a value as not found, so no entry shifts.
        const std::vector<SBulkReadTag> listed = m_pEquipmentProxy->SupervisionTags().BulkReadTags();
        std::vector<std::string> names;
        names.reserve(listed.size());
        for (const SBulkReadTag& tag : listed) names.push_back(tag.name);
        STagValues values;
        m_pEquipmentProxy->GetTagValues(names, kValueCapacity, values);
        // Sized for the largest possible result, then cut to `kept` after the loop. With 5 tags
        // listed, one not found and one not convertible, the length goes from 5 to 3.
        tags->length(static_cast<CORBA::ULong>(listed.size()));
        CORBA::ULong kept = 0;
        // Taken once, so all entries of one bulk read carry the same time.
        const auto now = static_cast<CORBA::Long>(platform::NowSeconds());
        for (std::size_t i = 0; i < listed.size(); ++i) {
            const STagValues::Entry& value = values.entries[i];
            if (!value.found) continue;
            if (traced) *traced += " " + names[i].substr(0, 259);
            XARN::Status& status = (*tags)[kept];
            // `kept` advances only after a successful conversion, so the slot of a tag that fails
            // here is reused by the next one and the list has no gaps.
            if (!ToAny(listed[i].anyType, values.bytes.data() + value.offset, value.size, status.ParamValue, traced))
                continue;
            status.TagName = CORBA::string_dup(names[i].c_str());
            status.TimeStamp = now;
            ++kept;
        }
        tags->length(kept);
        m_pTrace->Debug(platform::Format("BulkRead [%d] >> ", static_cast<int>(kept)) + text, 0, __FILE__, __LINE__);
        m_pTrace->Debug("End of bulkRead( XARN::StatusList_out pStatusList )", 0, __FILE__, __LINE__);
    });
}

void EqController_impl_v2::write(const char* tag, const CORBA::Any& value) {
    // Stays outside Guarded, which would swallow an exception raised here and make a refused write
    // look accepted to the caller.
    RequireCentralChangeAllowed(*m_pEquipmentProxy, *m_pTrace, "write");
    Guarded(*m_pTrace, "write( const char *command, const CORBA::Any &_data )", [&] {
        std::string text = "write - Received tag : '" + (tag ? Cut(tag, 7) : std::string()) + "' =>";
        if (!tag) return;
        std::vector<std::uint8_t> octets;
        bool accepted = true;
        CORBA::ULong count = 0;
        CORBA::UShort single = 0;
        const XARN::OctetSequence* bytes = nullptr;
        const XARN::UnsignedShortSequence* shorts = nullptr;
        CORBA::TypeCode_var type = value.type();
        // No argument is a valid write: `octets` stays empty and the tag is forwarded with size 0,
        // in which case the data pointer may be null.
        if (type->kind() == CORBA::tk_null || type->kind() == CORBA::tk_void) {
            m_pTrace->Debug(text + " without arguments", 0, __FILE__, __LINE__);
        } else if (value >>= single) {
            PutMachineOrder(octets, single);
            m_pTrace->Debug(text + " with one ushort argument : " + std::to_string(single), 0, __FILE__, __LINE__);
        } else if (value >>= bytes) {
            count = bytes->length();
            // The limit is tested before the copy, so an oversized sequence is never duplicated:
            // 5000 octets pass, 5001 are refused.
            if (count <= kMaxWrittenValue) octets.assign(bytes->get_buffer(), bytes->get_buffer() + count);
            accepted = count <= kMaxWrittenValue;
            m_pTrace->Debug(text + " with an octet sequence ... ", 0, __FILE__, __LINE__);
        } else if (value >>= shorts) {
            count = shorts->length();
            // Each element becomes two octets, so the limit here is 2500 elements.
            accepted = count <= kMaxWrittenValue / 2;
            for (CORBA::ULong i = 0; accepted && i < count; ++i) PutMachineOrder(octets, (*shorts)[i]);
            m_pTrace->Debug(text + " with an unsigned short sequence ... ", 0, __FILE__, __LINE__);
        } else if ((count = UshortArrayLength(value)) != 0) {
            // 2 to 10 or 80 elements, as the module's arrays; one counts as one unsigned short.
            if ((count >= 2 && count <= 10) || count == 80 || count == 1) {
                std::vector<CORBA::UShort> values;
                ReadUshortArray(value, count, values);
                for (const CORBA::UShort element : values) PutMachineOrder(octets, element);
            } else {
                m_pTrace->Error(
                    "Error in EqController_impl_v2::write(...) ; could not translate uint16 aray because "
                    "of its size",
                    static_cast<int>(count), __FILE__, __LINE__);
                // The size error has already been traced, and the general refusal below adds a
                // second line with the same count.
                accepted = false;
            }
        } else {
            accepted = false;
        }
        // A refusal shows in the trace alone: the call returns normally and TreatRcvTag is not
        // reached.
        if (!accepted) {
            m_pTrace->Error("Error in EqController_impl_v2::write(...) ; TAG type hasn't been understood",
                            static_cast<int>(count), __FILE__, __LINE__);
            return;
        }
        // The 16-bit values go out least significant octet first, the opposite of the order ToAny
        // expects in stored values.
        m_pEquipmentProxy->TreatRcvTag(tag, octets.data(), static_cast<std::uint32_t>(octets.size()));
    });
}

void EqController_impl_v2::setEventHandler(XARN::EventHandler_ptr handler) {
    RequireCentralChangeAllowed(*m_pEquipmentProxy, *m_pTrace, "setEventHandler");
    Guarded(*m_pTrace, "setEventHandler", [&] {
        // The machine notifies the handler: every address of it must be a central system's.
        const std::string refused =
            m_allowed.empty() ? std::string() : FirstHostNotAllowed(ReferenceHosts(handler), m_allowed);
        // `refused` stays empty when no address list was given, which turns the host check off. A
        // refused handler leaves the previous one in place, and the caller gets no exception.
        if (!refused.empty()) {
            m_pTrace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                            "setEventHandler - the handler's host '%s' is not in CentralAddresses, refused",
                            refused.c_str());
            return;
        }
        {
            // The lock covers the swap alone. The parameter belongs to the caller, so the servant
            // duplicates it, and the assignment releases the reference held before.
            std::lock_guard guard(m_handlerLock);
            m_eventHandler = XARN::EventHandler::_duplicate(handler);
        }
        m_pTrace->Debug("End of setEventHandler()", 0, __FILE__, __LINE__);
    });
}

// The result is a new reference that the caller must release, hence the _var at each use. A
// handler replaced meanwhile stays usable for a call already under way.
XARN::EventHandler_ptr EqController_impl_v2::Handler() {
    std::lock_guard guard(m_handlerLock);
    return XARN::EventHandler::_duplicate(m_eventHandler.in());
}

bool EqController_impl_v2::Notify(const XARN::Status& status, const char* failure) {
    try {
        XARN::EventHandler_var handler = Handler();
        // Thrown inside the try so that a missing handler ends in the same trace line and false
        // result as a failed remote call.
        if (CORBA::is_nil(handler)) throw CORBA::OBJECT_NOT_EXIST();
        handler->notify(status);  // outside the lock, on a reference of its own
        return true;
    } catch (...) {
        m_pTrace->Error(failure, 1, __FILE__, __LINE__);
        return false;
    }
}

bool EqController_impl_v2::IsEventHandlerAlive() {
    bool alive = false;
    Guarded(*m_pTrace, "IsEventHandlerAlive", [&] {
        XARN::EventHandler_var handler = Handler();
        if (CORBA::is_nil(handler)) throw CORBA::OBJECT_NOT_EXIST();
        handler->alive();
        // Reached only when the remote call returned, so a nil handler or any exception leaves
        // `alive` false.
        alive = true;
    });
    if (alive) {
        m_pTrace->Debug("End of IsEventHandlerAlive( void )", 0, __FILE__, __LINE__);
    } else {
        m_pTrace->Error("IsEventHandlerAlive( void ) is DEAD !", 1, __FILE__, __LINE__);
    }
    return alive;
}

bool EqController_impl_v2::Send(const char* tag, const std::uint8_t* value, std::int32_t length) {
    // A null tag counts as sent, although nothing is notified.
    if (!tag) return true;
    bool sent = true;
    Guarded(*m_pTrace, "Send( sint32* )", [&] {
        std::string text = " " + Cut(tag, 259);
        XARN::Status status;
        status.TagName = CORBA::string_dup(tag);
        status.TimeStamp = static_cast<CORBA::Long>(platform::NowSeconds());
        CORBA::Any converted;
        // A negative length becomes 0, which HoldsAValue refuses. When the conversion fails the
        // notification still goes out, with the tag name, the time and an empty any.
        if (Convert(tag, value, length > 0 ? static_cast<std::uint32_t>(length) : 0, converted, text))
            status.ParamValue = converted;
        m_pTrace->Debug(text, 0, __FILE__, __LINE__);
        sent = Notify(status, "Send - Error in notifying controller about the event");
    });
    m_pTrace->Debug("Send - END", 0, __FILE__, __LINE__);
    return sent;
}

// Notifies the tag name and time with an empty any, so the tag need not be in the dictionary.
bool EqController_impl_v2::Send(const char* tag) {
    if (!tag) return true;
    bool sent = true;
    Guarded(*m_pTrace, "Send( tagname )", [&] {
        XARN::Status status;
        status.TagName = CORBA::string_dup(tag);
        status.TimeStamp = static_cast<CORBA::Long>(platform::NowSeconds());
        sent = Notify(status, "Error in Send(tagname...)");
    });
    m_pTrace->Debug("End of Send( tagname )", 0, __FILE__, __LINE__);
    return sent;
}
