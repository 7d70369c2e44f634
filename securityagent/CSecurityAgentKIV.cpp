/*
 * Runs one component that drives the signing library for file signatures, tag stamps and the
 * central link's MACs, and announces the equipment identity. Activation reads the settings,
 * restores the serial number from a context file, loads the library and then its key, and reports
 * the start. A file check travels as an event from the component to itself and comes back as a
 * return event, while tag and central link calls answer directly. The component's lock guards the
 * library, the security switch, the paths, the context image and the pending challenge; the
 * identity numbers and the host pointer are atomics.
 */
#include "securityagent/CSecurityAgentKIV.h"

#include <algorithm>

#include <vector>

#include <iterator>

#include <fstream>

#include "KivBase/SoftwareErrorHook.h"
#include "KivCore/CentralLinkValues.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/CSecurityEvents.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Registry.h"
#include "platform/Utf16.h"
#include "securityagent/CSecurityLibrary.h"
#include "securityagent/ISecurityAgentHost.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <utility>

namespace {

constexpr const char* kSection = "SecurityAgent";
// Longest path accepted from the settings: 259 characters pass, 260 are refused.
constexpr std::size_t kMaxSettingPath = 259;

// Maintenance counters the activation keeps.
constexpr int kCounterFailedStarts = 35;
constexpr int kCounterLastStart = 36;
// Only read here: activation adds to kCounterStarts when this counter is 0.
constexpr int kCounterStartFlag = 23;
constexpr int kCounterStarts = 31;

// Writes the most significant octet first, so 0x00028123 becomes 00 02 81 23. Nothing checks the
// bounds: the caller must have sized the vector to at least offset + 4.
void PutBigEndian(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Reverses PutBigEndian and checks no bounds either, so callers test the size first. Each octet is
// widened to 32 unsigned bits before its shift, since a shift by 24 on a promoted int could reach
// the sign bit.
std::uint32_t BigEndianAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) << 24 | static_cast<std::uint32_t>(bytes[offset + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 8 | bytes[offset + 3];
}

// What a challenge's MAC covers: the answering side, the challenge, that side's certificate.
std::vector<std::uint8_t> MacInput(std::uint8_t side, std::span<const std::uint8_t> challenge,
                                   std::span<const std::uint8_t> certificate) {
    // Braces give a vector holding one octet, the side; parentheses would give a vector of that
    // many zeros. No lengths go between the parts, which stays unambiguous because both callers
    // pass a challenge of SIGNED_CHALLENGE_SIZE octets.
    std::vector<std::uint8_t> input{side};
    input.insert(input.end(), challenge.begin(), challenge.end());
    input.insert(input.end(), certificate.begin(), certificate.end());
    return input;
}

// Puts a space before each octet, the first included: 0A and FF give " 0A FF".
std::string HexBytes(const std::uint8_t* bytes, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += platform::Format(" %02X", bytes[i]);
    return text;
}

}  // namespace

CSecurityAgentKIV& CSecurityAgentKIV::GetInstance() {
    // A local static is built once even if several threads make the first call together.
    static CSecurityAgentKIV instance;
    return instance;
}

// The library object exists from here until destruction, though with nothing loaded yet. Methods
// therefore ask IsLoaded() and never test the pointer.
CSecurityAgentKIV::CSecurityAgentKIV()
    : CThreadedComponent(SECURITY_COMP, platform::locks::kSecurityAgent),
      m_library(std::make_unique<CSecurityLibrary>()) {
    m_pTrace = std::make_unique<CTrace>("SecurityAgent", CTrace::kPrintf);
    m_pTrace->Debug("End of CSecurityAgentKIV( void )", 0, __FILE__, __LINE__);
}

CSecurityAgentKIV::~CSecurityAgentKIV() {
    m_pTrace->Debug("Enterring in ~CSecurityAgentKIV()", 0, __FILE__, __LINE__);
    // Called in the destructor's body, while the trace, the library and the context file still
    // exist; members are destroyed only after the body ends.
    Stop();
}

// The agent keeps the bare pointer and does not delete it, so the host must outlive its use here.
// Null is allowed and detaches the host; methods load the pointer once into a local so that it
// cannot change between their test and their call.
void CSecurityAgentKIV::SetHost(ISecurityAgentHost* host) { m_host.store(host); }

// Takes the lock because the switch is a plain bool that LoadConfig() rewrites on each activation.
bool CSecurityAgentKIV::IsSecurityOn() {
    std::lock_guard<CThreadedComponent> guard(*this);
    return m_securityOn;
}

bool CSecurityAgentKIV::IsLibraryLoaded() {
    std::lock_guard<CThreadedComponent> guard(*this);
    return m_library->IsLoaded();
}

// Must run with the lock held, as Activate() does, because it rewrites the switch and both paths.
// The equipment type and operator are atomics, so the getters can read them without the lock.
void CSecurityAgentKIV::LoadConfig() {
    const CIniFile ini("SecurityAgent");
    int value = 0;
    ini.GetIntKey(kSection, "Equipment Type", value, m_equipmentType.load());
    m_equipmentType.store(value);
    m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> equipment type = %d", value);
    ini.GetIntKey(kSection, "Operator ID", value, m_operatorId.load());
    m_operatorId.store(value);
    m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Operator ID    = %d", value);

    ini.GetBoolKey(kSection, "SecurityTriggerOn", m_securityOn, true);
    m_pTrace->Warning(
        m_securityOn ? "In LoadConfig() - Security is turned ON" : "In LoadConfig() - Security is turned OFF", 0,
        __FILE__, __LINE__);

    // A path longer than the field would name another file once cut: refused.
    const auto readPath = [&](const char* key, const char* format) {
        std::string path;
        ini.GetKey(kSection, key, path);
        // A refused path is left empty and activation goes on with it, so the effect shows up
        // later, when the library or the key is loaded.
        if (path.size() > kMaxSettingPath) {
            m_pTrace->Trace(CTrace::kError, static_cast<int>(path.size()), __FILE__, __LINE__,
                            "From .ini -> %s longer than %d characters, not used", key,
                            static_cast<int>(kMaxSettingPath));
            path.clear();
        }
        m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, format, path);
        return path;
    };
    m_dllPath = readPath("DllPath", "From .ini -> Security agent Dll Path set to %s");
    m_keyPath = readPath("SecurityKeyPath", "From .ini -> Security agent key Path set to %s");

    bool checkToken = false;
    ini.GetBoolKey(kSection, "Check token security", checkToken, false);
    // The value is written only once its key could be created. A failure of either step is traced
    // and does not stop activation.
    if (!platform::registry::CreateKey(kRegistryKey)) {
        m_pTrace->Error("LoadConfig() - Creation of SecurityCheckData key failed", 0, __FILE__, __LINE__);
    } else if (!platform::registry::SetDword(kRegistryKey, kRegistryValue, checkToken ? 1u : 0u)) {
        m_pTrace->Error("LoadConfig() - Set of SecurityCheckData key failed", 0, __FILE__, __LINE__);
    }
    m_pTrace->Debug("End of LoadConfig()", 0, __FILE__, __LINE__);
}

void CSecurityAgentKIV::LoadSecurityLibrary(const std::string& path) { m_library->Load(path); }

// Returns 0, or kActivateFailed when the library could not be loaded. That failure does not end
// the sequence: the counters, the identity and the start event still follow, with the failure as
// the event's status. The lock is released between the stages, so the maintenance counters are
// updated without holding it.
int CSecurityAgentKIV::Activate() {
    m_pTrace->Debug("Enterring In Activate()", 0, __FILE__, __LINE__);
    int result = 0;
    ISecurityAgentHost* const host = m_host.load();
    std::uint32_t serial = 0;
    {
        std::lock_guard<CThreadedComponent> guard(*this);
        LoadConfig();
        if (!m_securityOn) {
            m_pTrace->Error("In Activate() - Security is OFF: files, tags and checks pass unchecked", 0, __FILE__,
                            __LINE__);
        }

        // Done on the first activation only; later ones keep the open context and its image. The
        // context file works on the address of m_contextSerial, which is declared before m_context
        // in the class and so is destroyed after it.
        if (!m_context) {
            m_contextSerial = m_serialNumber.load();
            m_context = std::make_unique<CContextFile>("CSecurityAgentKIV", "01.00", &m_contextSerial,
                                                       static_cast<std::uint32_t>(sizeof(m_contextSerial)));
            // A nonzero result means that the existing context could not be opened. The image is
            // then set back to the serial in memory before the second attempt, whatever the first
            // one left in it.
            if (m_context->Open(false) != 0) {
                m_pTrace->Warning("Activate Failed to open context", 0, __FILE__, __LINE__);
                m_contextSerial = m_serialNumber.load();
                m_context->Open(true);
            }
        }
        // Copied while the lock is held, because the identity is published further down, after the
        // lock is released.
        serial = m_contextSerial;

        // Released first, so that a repeated activation does not go on with the earlier library
        // when the new load fails. The load is done even with security off, since the immediate
        // file checks and the central link's MACs need the library regardless of the switch.
        m_library->Release();
        try {
            LoadSecurityLibrary(m_dllPath);
        } catch (const std::runtime_error& error) {
            // The null test comes first, so a missing host and an alarm that could not be raised
            // end in the same trace.
            if (host == nullptr || !host->SignalAlarm(SECURITY_COMP, 0, 1)) {
                m_pTrace->Error("In Activate() could not retrieve ALARM_COMP interface", 0, __FILE__, __LINE__);
            }
            m_pTrace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "In Activate - Security DLL failure: %S",
                            error.what());
            // This value becomes the start event's status and later makes CountActivationFailure()
            // run.
            result = kActivateFailed;
            SignalSoftwareError(SECURITY_COMP);
        }
    }

    // The time of the last start is saved on every activation that has counters, a failed one
    // included. The number of starts grows only while the start flag counter is 0, and needs its
    // own save.
    if (host != nullptr && host->HasMaintenanceCounters()) {
        host->SetMaintenanceCounter(kCounterLastStart, static_cast<std::int64_t>(platform::NowSeconds()));
        host->SaveMaintenanceCounters();
        if (host->GetMaintenanceCounter(kCounterStartFlag) == 0) {
            host->AddMaintenanceCounter(kCounterStarts, 1);
            host->SaveMaintenanceCounters();
        }
    } else {
        m_pTrace->Error("In Activate() could not retrieve MAINTENANCE_COUNTER_COMP interface", 0, __FILE__, __LINE__);
    }

    // Needs the settings and the restored serial, both obtained above: it puts the serial into the
    // atomic, saves the context and announces the machine id built from type, operator and serial.
    SetEquipmentSerialNumber(static_cast<int>(serial));

    {
        std::lock_guard<CThreadedComponent> guard(*this);
        // The key can only go into a loaded library, hence the order. A key that does not load
        // gives a warning and leaves the result as it is, so the start event can still carry 0.
        if (m_library->IsLoaded() && !m_library->LoadKey(m_keyPath)) {
            m_pTrace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "In Activate() - key file %s not loaded",
                            m_keyPath);
        }
    }

    CKIVEvent report(SECURITY_COMP, START_EVENT);
    report.SetStatus(static_cast<std::int16_t>(result));
    SendEvent(report);

    m_pTrace->Debug("End of Activate()", result, __FILE__, __LINE__);
    // Counted after the start event is sent, and outside the lock.
    if (result == kActivateFailed) CountActivationFailure();
    return result;
}

// Reads the host again rather than taking it from Activate(), so a host set or removed in the
// meantime is respected.
void CSecurityAgentKIV::CountActivationFailure() {
    ISecurityAgentHost* const host = m_host.load();
    if (host == nullptr || !host->HasMaintenanceCounters()) {
        m_pTrace->Error("In Activate() could not retrieve MAINTENANCE_COUNTER_COMP interface", 0, __FILE__, __LINE__);
        return;
    }
    host->AddMaintenanceCounter(kCounterFailedStarts, 1);
    host->SaveMaintenanceCounters();
}

// Releases the library only when security is on; with security off it stays loaded. After a
// release, signing and checking fail until the next activation loads the library again, because
// the switch itself stays on.
int CSecurityAgentKIV::Disable() {
    m_pTrace->Debug("Enterring In Disable()", 0, __FILE__, __LINE__);
    std::lock_guard<CThreadedComponent> guard(*this);
    if (m_securityOn) {
        m_pTrace->Info("In Disable - Enterring in Disable", 0, __FILE__, __LINE__);
        m_library->Release();
    }
    m_pTrace->Debug("End of Disable()", 0, __FILE__, __LINE__);
    return 0;
}

int CSecurityAgentKIV::OnTimer(CKIVEvent&) {
    m_pTrace->Debug("End of OnTimer()", 0, __FILE__, __LINE__);
    return 0;
}

// Acts only on events the component sent to itself; those from other sources are traced and
// dropped. The result is 0 in every case, so a failed signature or check shows in the traces or in
// the return event, not here.
int CSecurityAgentKIV::OnAutoEvent(CKIVEvent& event) {
    const int userType = event.GetUserType();
    if (event.GetSource() == SELF_COMP) {
        if (userType == SECURITY_EVT_USERTYPE_SIGN_FILE) {
            std::u16string name;
            if (event.GetStdWString(SECURITY_EVT_TAG_FILE_NAME, name) != CKIVEvent::kOk) {
                m_pTrace->Error(
                    "In OnAutoEvent() - SECURITY_EVT_USERTYPE_SIGN_FILE - could not retrieve file name from evt",
                    userType, __FILE__, __LINE__);
            } else {
                (void)CertifyAndSignFile(platform::ToUtf8(name));  // its failure is traced there
            }
        } else if (userType == SECURITY_EVT_USERTYPE_CHECK_FILE) {
            CheckFile(event);
        } else {
            m_pTrace->Error("In OnAutoEvent() - rcv evt not understood (evt user type is in arg)", userType, __FILE__,
                            __LINE__);
        }
    }
    m_pTrace->Debug("End of OnAutoEvent()", userType, __FILE__, __LINE__);
    return 0;
}

// Second half of VerifyFileCertificateAndSignature(): gives the verdict on a queued request. A
// request without a file name gets no answer at all, only an error trace.
void CSecurityAgentKIV::CheckFile(const CKIVEvent& event) {
    std::u16string name;
    if (event.GetStdWString(SECURITY_EVT_TAG_FILE_NAME, name) != CKIVEvent::kOk) {
        m_pTrace->Error("In OnAutoEvent() - SECURITY_EVT_USERTYPE_CHECK_FILE - could not retrieve file name from evt",
                        event.GetUserType(), __FILE__, __LINE__);
        return;
    }
    // Good is the starting value, so with security off the answer is good without the library
    // being asked. The two other failing branches must each set the bad status.
    std::int16_t status = SECURITY_STATUS_GOOD;
    std::lock_guard<CThreadedComponent> guard(*this);
    if (!m_securityOn) {
        m_pTrace->Debug("In OnAutoEvent() - Security is OFF -> Check file Ok", 0, __FILE__, __LINE__);
    } else if (!m_library->IsLoaded()) {
        // Nothing could vouch for the file.
        m_pTrace->Error("In OnAutoEvent() - Security Dll not loaded", 0, __FILE__, __LINE__);
        status = SECURITY_STATUS_BAD_SIGNATURE;
    } else if (!m_library->CheckFile(platform::ToUtf8(name))) {
        m_pTrace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "Bad file signature :%s", name);
        status = SECURITY_STATUS_BAD_SIGNATURE;
    }
    // The answer repeats the request's user type and file name, which lets the receiver match the
    // verdict to its request.
    CKIVEvent answer(SECURITY_COMP, RETURN_EVENT);
    answer.SetUserType(SECURITY_EVT_USERTYPE_CHECK_FILE);
    answer.SetStatus(status);
    answer.AddStdWString(SECURITY_EVT_TAG_FILE_NAME, name);
    SendEvent(answer);
}

// With security on, true means the library signed the file. With security off no file is opened or
// changed: an empty name fails and any other name reports success.
bool CSecurityAgentKIV::CertifyAndSignFile(const std::string& fileName) {
    std::lock_guard<CThreadedComponent> guard(*this);
    bool result = false;
    if (!m_securityOn) {
        m_pTrace->Debug("In CertifyAndSignFile() - Security is OFF -> Append fake certificate and signature", 0,
                        __FILE__, __LINE__);
        if (fileName.empty()) {
            m_pTrace->Error("In CertifyAndSignFile() - Bad fileName received", 1, __FILE__, __LINE__);
            m_pTrace->Error("In CertifyAndSignFile() - Certify And SignFile failed", 0, __FILE__, __LINE__);
        } else {
            m_pTrace->Debug("In CertifyAndSignFile() - Certify And SignFile Ok", 0, __FILE__, __LINE__);
            result = true;
        }
    } else if (!m_library->IsLoaded()) {
        m_pTrace->Error("In CertifyAndSignFile() - Security Dll not loaded", 0, __FILE__, __LINE__);
    } else {
        result = m_library->SignFile(fileName);
        if (!result) {
            m_pTrace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "Error while signing :%s", fileName);
        }
    }
    m_pTrace->Debug("End of CertifyAndSignFile()", result ? 1 : 0, __FILE__, __LINE__);
    return result;
}

// Builds the request that OnAutoEvent() hands to CheckFile(). False means that no request was
// made, so the caller must not wait for a return event.
bool CSecurityAgentKIV::VerifyFileCertificateAndSignature(const std::string& fileName, const std::uint8_t* certificate,
                                                          std::uint32_t certificateLength) {
    std::lock_guard<CThreadedComponent> guard(*this);
    bool result = false;
    // With security off the request goes out even without a library, because CheckFile() then
    // answers good without using one.
    if (!m_securityOn || m_library->IsLoaded()) {
        CKIVEvent request(SELF_COMP, AUTO_EVENT);
        request.SetUserType(SECURITY_EVT_USERTYPE_CHECK_FILE);
        request.AddStdWString(SECURITY_EVT_TAG_FILE_NAME, platform::ToUtf16(fileName));
        // A certificate that is null or of another length is left out; the request is still sent
        // and the result is still true.
        if (certificate != nullptr && certificateLength == SECURITY_CERTIFICATE_SIZE) {
            request.AddData(SECURITY_EVT_TAG_CERTIFICATE, certificate, certificateLength);
        }
        OnEvent(request);
        result = true;
    } else {
        m_pTrace->Error("In VerifyFileCertificateAndSignature() - Security Dll not loaded", 0, __FILE__, __LINE__);
    }
    m_pTrace->Debug("End of VerifyFileCertificateAndSignature()", result ? 1 : 0, __FILE__, __LINE__);
    return result;
}

// Does not look at the security switch, unlike CheckFile(): without a loaded library the result is
// false even when security is off.
bool CSecurityAgentKIV::CheckSignedFileNow(const std::string& path) {
    std::lock_guard<CThreadedComponent> guard(*this);
    const bool ok = m_library->IsLoaded() && m_library->CheckFile(path);
    if (!ok) m_pTrace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "Bad file signature :%s", path);
    return ok;
}

bool CSecurityAgentKIV::CheckFileAgainstNow(const std::string& path, std::span<const std::uint8_t, 16> signature) {
    std::ifstream in(path, std::ios::binary);
    // Kept because a file that did not open also yields no bytes; without this flag a missing file
    // would be checked as if it were an empty one.
    const bool opened = in.is_open();
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. The whole file is read into memory before the lock is taken, so a slow read
    // does not hold up other users of the agent.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::lock_guard<CThreadedComponent> guard(*this);
    CSecurityLibrary::Signature expected{};
    std::copy(signature.begin(), signature.end(), expected.begin());
    const bool ok = opened && m_library->IsLoaded() && m_library->CheckFileBuffer(bytes, expected);
    if (!ok) m_pTrace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "Bad file signature :%s", path);
    return ok;
}

// Signs all bytes but the last and writes their one-byte stamp into the last: a tag of 8 bytes has
// bytes 0 to 6 signed and byte 7 replaced. With security off it returns true and leaves the buffer
// as it is, without testing its arguments.
bool CSecurityAgentKIV::SignTag(std::uint8_t* buffer, std::uint32_t length) {
    std::lock_guard<CThreadedComponent> guard(*this);
    bool result = false;
    if (!m_securityOn) {
        m_pTrace->Debug("In SignTag() - Security is OFF -> nothing is done", 0, __FILE__, __LINE__);
        result = true;
    } else if (!m_library->IsLoaded()) {
        // A missing library and unusable arguments are separate branches so that each leaves its
        // own trace; both return false.
        m_pTrace->Error("In SignTag() - Security Dll not loaded", 0, __FILE__, __LINE__);
    } else if (buffer == nullptr || length == 0) {
        m_pTrace->Error("In SignTag() - Failed to sign tag", static_cast<int>(length), __FILE__, __LINE__);
    } else {
        CSecurityLibrary::Signature signature{};
        // The branch above excludes length 0, for which length - 1 would wrap round to 4294967295.
        const bool signedOk = m_library->SignFileBuffer({buffer, length - 1}, signature);
        m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "In CSecurityAgentKIV::SignBuffer Buffer = %s",
                        HexBytes(buffer, length - 1));
        m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                        "In CSecurityAgentKIV::SignBuffer Buffer's signature = %s",
                        HexBytes(signature.data(), signature.size()));
        if (signedOk) {
            // Written only after a successful signature, so a failure leaves the caller's last
            // byte unchanged.
            buffer[length - 1] = GetSecurityStampFromSignature(signature.data(), signature.size());
            result = true;
        } else {
            m_pTrace->Error("In SignTag() - Failed to sign tag", 0, __FILE__, __LINE__);
        }
    }
    m_pTrace->Debug("End of SignTag()", result ? 1 : 0, __FILE__, __LINE__);
    return result;
}

// Counterpart of SignTag(): computes the stamp again over the same length - 1 bytes and compares
// it with the last byte, never writing to the buffer. Both methods must cover the same bytes and
// fold the signature the same way, or tags already signed would stop matching.
bool CSecurityAgentKIV::CheckTag(const std::uint8_t* buffer, std::uint32_t length) {
    std::lock_guard<CThreadedComponent> guard(*this);
    bool result = false;
    if (!m_securityOn) {
        m_pTrace->Debug("In CheckTag() - Security is OFF -> tag OK", 0, __FILE__, __LINE__);
        result = true;
    } else if (!m_library->IsLoaded()) {
        m_pTrace->Error("In CheckTag() - Security Dll not loaded", 0, __FILE__, __LINE__);
    } else {
        CSecurityLibrary::Signature signature{};
        // The null and zero length tests must stay ahead of the library call, which relies on
        // length - 1. A stamp that could not be computed is traced as an error, a mismatch only as
        // a warning; both return false.
        if (buffer == nullptr || length == 0 || !m_library->SignFileBuffer({buffer, length - 1}, signature)) {
            m_pTrace->Error("In CheckTag() - Failed to check tag", 0, __FILE__, __LINE__);
        } else if (GetSecurityStampFromSignature(signature.data(), signature.size()) == buffer[length - 1]) {
            result = true;
        } else {
            m_pTrace->Warning("In CheckTag() - Bad tag signature", 0, __FILE__, __LINE__);
        }
    }
    m_pTrace->Debug("End of CheckTag()", result ? 1 : 0, __FILE__, __LINE__);
    return result;
}

// Folds the signature into one byte by exclusive or: 12, 34, 56 in hexadecimal give 12 ^ 34 = 26,
// then 26 ^ 56 = 70. A null pointer or a zero length gives 0.
std::uint8_t CSecurityAgentKIV::GetSecurityStampFromSignature(const std::uint8_t* bytes, std::uint32_t length) {
    std::uint8_t stamp = 0;
    for (std::uint32_t i = 0; bytes != nullptr && i < length; ++i) stamp ^= bytes[i];
    m_pTrace->Debug("****************************************", 0, __FILE__, __LINE__);
    m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "In SecurityAgentKIV::GetSecurityStampFromSignature = %s",
                    platform::Format(" %02X", stamp));
    m_pTrace->Debug("****************************************", 0, __FILE__, __LINE__);
    return stamp;
}

// With type 8, operator 2 and serial 0x123, mixed is 0x8000 ^ 0x123 = 0x8123, the text is
// "0028123" and the result 0x28123. Only the low 4 bits of the type and the low 12 of the serial
// count. The format widths are minimums, so the operator's digits stand directly before however
// many digits mixed has.
std::uint32_t CSecurityAgentKIV::GetEquipmentMachineId() const {
    const unsigned operatorByte = static_cast<unsigned>(m_operatorId.load()) & 0xFFu;
    const unsigned mixed =
        ((static_cast<unsigned>(m_equipmentType.load()) << 12) ^ (m_serialNumber.load() & 0xFFFu)) & 0xFFFFu;
    const std::string text = platform::Format("00%01X%02X", operatorByte, mixed);
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

// The atomic is stored first because the machine id below is computed from it. The whole serial is
// kept, saved and sent, though only its low 12 bits enter the machine id.
void CSecurityAgentKIV::SetEquipmentSerialNumber(int serialNumber) {
    m_serialNumber.store(static_cast<std::uint32_t>(serialNumber));
    {
        std::lock_guard<CThreadedComponent> guard(*this);
        m_contextSerial = static_cast<std::uint32_t>(serialNumber);
        // Before the first activation there is no context file, so the number stays in memory;
        // Activate() later uses it as the initial image.
        if (m_context) m_context->Save();
    }
    const std::uint32_t machineId = GetEquipmentMachineId();
    CKIVEvent identity(SECURITY_COMP, AUTO_EVENT);
    identity.SetUserType(SECURITY_EVT_USERTYPE_EQUIPMENT_ID);
    identity.AddInt(SECURITY_EVT_TAG_EQUIPMENT_TYPE, m_equipmentType.load());
    identity.AddULong(SECURITY_EVT_TAG_MACHINE_ID, machineId);
    identity.AddULong(SECURITY_EVT_TAG_SERIAL_NUMBER, m_serialNumber.load());
    // Sent after the locked block has ended, so this method does not itself hold the lock during
    // the send.
    SendEvent(identity);
    m_pTrace->Trace(
        CTrace::kInfo, 0, __FILE__, __LINE__,
        "SetEquipmentSerialNumber() \t\t\n\t\t\t Operator ID       = %d \t\t\n\t\t\t Equipment Type    = %d "
        "\t\t\n\t\t\t Equipment SN      = %d \t\t\n\t\t\t Machine ID        = 0x%s <=> (dec) %d",
        m_operatorId.load(), m_equipmentType.load(), serialNumber, platform::Format("%.6X", machineId),
        static_cast<int>(machineId));
}

// Keeps the low 12 bits, the part that enters a machine id: 0x1234 is stored as 0x234. The upper
// bits are lost from the saved serial too.
void CSecurityAgentKIV::SetEquipmentNumber(int number) { SetEquipmentSerialNumber(number & 0xFFF); }

// For operator 2 and number 291 (0x123) the bytes are 23, 81 and 02, giving 0x028123. The upper
// half of byte1 is fixed at 8 and does not follow the configured equipment type; number bits above
// the twelfth are dropped.
void CSecurityAgentKIV::BuildMachineId(int equipmentNumber, std::uint32_t& machineId) const {
    const auto number = static_cast<std::uint32_t>(equipmentNumber);
    const std::uint32_t byte0 = number & 0xFFu;
    const std::uint32_t byte1 = 0x80u | ((number >> 8) & 0x0Fu);
    const std::uint32_t byte2 = static_cast<std::uint32_t>(m_operatorId.load()) & 0xFFu;
    machineId = byte0 | (byte1 << 8) | (byte2 << 16);
}

// Takes 0x00028123 apart into operator 2, type 8 and number 291. The array receives 00 02 23 81:
// the two low bytes are stored lowest first, unlike the two before them. The caller must provide
// room for four bytes.
void CSecurityAgentKIV::SplitMachineId(std::uint32_t machineId, std::uint8_t bytes[4], int& operatorId,
                                       int& equipmentType, int& equipmentNumber) const {
    const auto byteAt = [machineId](int index) { return static_cast<std::uint8_t>(machineId >> (8 * index)); };
    bytes[0] = byteAt(3);
    bytes[1] = byteAt(2);
    bytes[2] = byteAt(0);
    bytes[3] = byteAt(1);
    operatorId = byteAt(2);
    equipmentType = byteAt(1) >> 4;
    equipmentNumber = ((byteAt(1) & 0x0F) << 8) | byteAt(0);
}

void CSecurityAgentKIV::AuthenticateReader() {
    m_pTrace->Warning("AuthenticateReader() - no reader key protocol: the reader is not authenticated", 0, __FILE__,
                      __LINE__);
}

bool CSecurityAgentKIV::UpdateKey() {
    m_pTrace->Warning("UpdateKey() - no reader key protocol: the key is not taken", 0, __FILE__, __LINE__);
    return false;
}

// The key's bytes are neither kept nor traced.
bool CSecurityAgentKIV::UpdateKey(std::int32_t keyId, std::span<const std::uint8_t> key, std::int32_t version,
                                  const std::vector<ICmdReaderWriter*>& readers) {
    m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "UpdateKey() - key %d version %d, %zu bytes, %zu readers",
                    keyId, version, key.size(), readers.size());
    // Goes through the overload without arguments, so the refusal is decided in one place for
    // both.
    const bool taken = UpdateKey();
    m_pTrace->Debug("End of UpdateKey()", 0, __FILE__, __LINE__);
    return taken;
}

// Fills four big-endian words: three hold the unset marker and the last, at offset 12, holds this
// machine's mid. CERTIFICATE_SIZE must therefore be at least 16.
ICentralAuthentication::Octets CSecurityAgentKIV::GetEqpCertificate(const SMachineIdentity& own) {
    Octets certificate(CERTIFICATE_SIZE);
    PutBigEndian(certificate, 0, CERT_ID_UNSET);
    PutBigEndian(certificate, 4, CERT_ID_UNSET);
    PutBigEndian(certificate, 8, CERT_ID_UNSET);
    PutBigEndian(certificate, 12, static_cast<std::uint32_t>(own.mid));
    m_pTrace->Debug("End of GetEqpCertificate()", 0, __FILE__, __LINE__);
    return certificate;
}

bool CSecurityAgentKIV::CheckSpsCertificate(std::span<const std::uint8_t> certificate, const SMachineIdentity& own,
                                            SCertificateIds& ids) {
    bool result = false;
    // Must come before the reads below, which check no bounds. On a mismatch ids is left as the
    // caller passed it.
    if (certificate.size() != CERTIFICATE_SIZE) {
        m_pTrace->Error("In CheckSpsCertificate() - certificate size mismatch", static_cast<int>(certificate.size()),
                        __FILE__, __LINE__);
    } else {
        ids = {BigEndianAt(certificate, 0), BigEndianAt(certificate, 4), BigEndianAt(certificate, 8),
               BigEndianAt(certificate, 12)};
        // The second pair must be unset and the first must equal this machine's own. ids is
        // already filled at this point, so the caller can see the numbers even when the result is
        // false.
        result = ids.did2 == CERT_ID_UNSET && ids.mid2 == CERT_ID_UNSET &&
                 static_cast<std::int32_t>(ids.did1) == own.did && static_cast<std::int32_t>(ids.mid1) == own.mid;
    }
    m_pTrace->Debug("End of CheckSpsCertificate()", result ? 1 : 0, __FILE__, __LINE__);
    return result;
}

// Starts an exchange that ProcessSPSResponse() completes. The challenge is both returned and
// remembered, and a new one replaces any still waiting for its answer.
ICentralAuthentication::Octets CSecurityAgentKIV::CreateEqpChallenge() {
    Octets challenge(SIGNED_CHALLENGE_SIZE);
    // An error (-1) and a short read both count as failure, so a partly random challenge is never
    // used. The emptied challenge is stored as well, which makes a later response fail as having
    // none under way.
    if (::getrandom(challenge.data(), challenge.size(), 0) != static_cast<ssize_t>(challenge.size())) {
        m_pTrace->Error("In CreateEqpChallenge() - no random octets", errno, __FILE__, __LINE__);
        challenge.clear();
    }
    {
        std::lock_guard<CThreadedComponent> guard(*this);
        m_challenge = challenge;
    }
    m_pTrace->Debug("End of CreateEqpChallenge()", static_cast<int>(challenge.size()), __FILE__, __LINE__);
    return challenge;
}

bool CSecurityAgentKIV::ProcessSPSResponse(std::span<const std::uint8_t> response,
                                           std::span<const std::uint8_t> spsCertificate) {
    bool result = false;
    {
        std::lock_guard<CThreadedComponent> guard(*this);
        // Taken out before any test, so a challenge serves for one response, whether that is
        // accepted or not. A repeated response finds it empty and is refused.
        const Octets challenge = std::exchange(m_challenge, {});
        if (challenge.empty()) {
            m_pTrace->Error("In ProcessSPSResponse() - no challenge under way", 0, __FILE__, __LINE__);
        } else if (response.size() != 1 + AUTH_MAC_SIZE || response[0] != AUTH_ACCEPTED) {
            m_pTrace->Error("In ProcessSPSResponse() - the central system did not accept",
                            static_cast<int>(response.size()), __FILE__, __LINE__);
        } else if (!m_library->IsLoaded()) {
            m_pTrace->Error("In ProcessSPSResponse() - Security Dll not loaded", 0, __FILE__, __LINE__);
        } else {
            CSecurityLibrary::Mac mac{};
            std::copy(response.begin() + 1, response.end(), mac.begin());
            // The MAC is checked over the central side's octet, our challenge and the central
            // certificate. The side octet keeps the two directions apart as long as its two
            // constants differ.
            result = m_library->CheckData(MacInput(AUTH_SIDE_CENTRAL, challenge, spsCertificate), mac);
            if (!result) m_pTrace->Error("In ProcessSPSResponse() - bad MAC", 0, __FILE__, __LINE__);
        }
    }
    m_pTrace->Debug("End of ProcessSPSResponse()", result ? 1 : 0, __FILE__, __LINE__);
    return result;
}

ICentralAuthentication::Octets CSecurityAgentKIV::ProcessSPSChallenge(std::span<const std::uint8_t> challenge,
                                                                      std::span<const std::uint8_t> ownCertificate,
                                                                      bool identityMatches) {
    // Starts as a refusal of one octet, so each failing branch only needs to trace and the answer
    // is never empty; the trace at the end relies on that when it reads answer[0].
    Octets answer{AUTH_REFUSED};
    if (!identityMatches) {
        m_pTrace->Error("In ProcessSPSChallenge() - the central certificate does not name this machine", 0, __FILE__,
                        __LINE__);
    } else if (challenge.size() != SIGNED_CHALLENGE_SIZE) {
        m_pTrace->Error("In ProcessSPSChallenge() - challenge size mismatch", static_cast<int>(challenge.size()),
                        __FILE__, __LINE__);
    } else {
        std::lock_guard<CThreadedComponent> guard(*this);
        CSecurityLibrary::Mac mac{};
        // The signature covers the equipment's side octet, the received challenge and our own
        // certificate, and needs the library whatever the security switch says.
        if (!m_library->IsLoaded() ||
            !m_library->SignData(MacInput(AUTH_SIDE_EQUIPMENT, challenge, ownCertificate), mac)) {
            m_pTrace->Error("In ProcessSPSChallenge() - the answer could not be signed", 0, __FILE__, __LINE__);
        } else {
            // Replaces the refusal only once the MAC exists, giving the same layout that
            // ProcessSPSResponse() expects: the code, then the MAC.
            answer.assign(1, AUTH_ACCEPTED);
            answer.insert(answer.end(), mac.begin(), mac.end());
        }
    }
    m_pTrace->Debug("End of ProcessSPSChallenge()", answer[0], __FILE__, __LINE__);
    return answer;
}

// Reports true unconditionally; callers learn nothing about a key from it.
bool CSecurityAgentKIV::GetKeyVersion() {
    m_pTrace->Debug("End of GetKeyVersion()", 0, __FILE__, __LINE__);
    return true;
}

void CSecurityAgentKIV::RegisterReaderSecurityState() {
    m_pTrace->Debug("End of RegisterReaderSecurityState()", 0, __FILE__, __LINE__);
}
