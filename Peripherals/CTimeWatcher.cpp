/*
 * Keeps the local clock in step with an NTP server, or, when an external program is configured for
 * that, only reports whether it runs. Start loads the context, subscribes to central events and
 * runs a first check, which the timer then repeats. A check starts at most one exchange thread,
 * which queries the server and passes its time to UseServerTime; that sets or refuses the clock
 * change and posts the results. The server name lives in m_context under m_lock, as OnEvent may
 * replace it. Stop wakes the thread through m_stopEvent and joins it.
 */
#include "Peripherals/CTimeWatcher.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Data/IParameters.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/CentralProxyEvents.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTimerManager.h"
#include "kivtools/CTrace.h"
#include "kivtools/TimeConversion.h"
#include "Monitoring/IAlarmManager.h"
#include "Peripherals/CNtpTimeStamp.h"
#include "Peripherals/NtpPacket.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/Utf16.h"

namespace {

constexpr char kSection[] = "TimeWatcher Component";
// Counted in UTF-8 bytes, after the conversion from the context's UTF-16.
constexpr std::size_t kMaxNameBytes = 80;
constexpr int kEquipmentTable = 3;

std::string NameOf(const STimeWatcherContext& context) {
    // The search also ends at the array's end, so a name that fills the array needs no terminator.
    const char16_t* end = std::find(context.server, context.server + kTimeWatcherNameChars, u'\0');
    return platform::ToUtf8(std::u16string(context.server, end));
}

void SetName(STimeWatcherContext& context, const std::u16string& name) {
    // Cleared first, so a shorter name leaves no tail of the longer one before it. Names beyond
    // kTimeWatcherNameChars are cut.
    std::fill(std::begin(context.server), std::end(context.server), u'\0');
    std::copy_n(name.begin(), std::min(name.size(), kTimeWatcherNameChars), context.server);
}

// The name as a trace shows it: control characters as '?'.
std::string Printable(std::string text) {
    // The cast matters where char is signed: without it the bytes of non-ASCII UTF-8 letters would
    // be negative and turn into '?'.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

std::uint16_t NtpPort() {
    const char* text = std::getenv("KIV_NTP_PORT");
    if (!text || !*text) return kNtpPort;
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    // The whole text must be a number from 1 to 65535: "1123" is taken, while "12x", "0" and
    // "70000" fall back to kNtpPort.
    return *end == '\0' && port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : kNtpPort;
}

// The first IPv4 address of a host name, else of a dotted address.
std::optional<in_addr> Resolve(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0 && found) {
        // Copied before the list is freed, because the address lies inside it.
        const in_addr address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
        return address;
    }
    in_addr address{};
    if (inet_pton(AF_INET, name.c_str(), &address) == 1) return address;
    return std::nullopt;
}

}  // namespace

CTimeWatcher::CTimeWatcher(EComponentId id, STimeWatcherOptions options)
    : m_id(id),
      m_options(std::move(options)),
      m_trace(std::make_unique<CTrace>("TimeWatcher", 0)),
      m_contextFile("TimeWatcher", "01.00", &m_context, sizeof m_context) {
    // Needs m_trace to exist already, since it sets the trace level and traces each value.
    ReadSettings();
    m_trace->Printf("CTimeWatcher::CTimeWatcher end", 0, __FILE__, __LINE__);
}

CTimeWatcher::~CTimeWatcher() {
    // Joins the exchange thread while the members it uses still exist; destroying a joinable
    // std::thread would end the program.
    Stop();
    m_trace->Printf("CTimeWatcher::~CTimeWatcher end", 0, __FILE__, __LINE__);
}

void CTimeWatcher::ReadSettings() {
    const CIniFile ini("TimeWatcher");
    int level = 0;
    ini.GetIntKey(kSection, "TimeWatcher Trace Level", level, 0);
    m_trace->SetTraceLevel(level);
    ini.GetIntKey(kSection, "Timewatcher Parameter Serial", m_settingsSerial, 0);
    // Given in minutes: 2 becomes 120000 ms. Values above 35791 are cut to that, the most whose
    // milliseconds still fit an int.
    int minutes = 2;
    ini.GetIntKey(kSection, "TimeWatcher Synchro Period", minutes, 2);
    // A negative period counts as 0: only the exchange of the start.
    m_periodMs = std::clamp(minutes, 0, std::numeric_limits<int>::max() / 60000) * 60000;
    int threshold = 0;
    ini.GetIntKey(kSection, "Time Delta Threshold", threshold, 0);
    // Holds until LoadMaxDeviation finds a value in the parameters, which then replaces it.
    m_maxDeviation = threshold;
    ini.GetKey(kSection, "Name Server", m_settingsServer, {}, kTimeWatcherNameChars + 1);
    ini.GetKey(kSection, "ExternalProcessingNTP", m_externalProgram, {}, kTimeWatcherNameChars + 1);
    TraceIniValue(*m_trace, "Timewatcher Parameter Serial", m_settingsSerial, __FILE__, __LINE__);
    TraceIniValue(*m_trace, "TimeWatcher Synchro Period", minutes, __FILE__, __LINE__);
    TraceIniValue(*m_trace, "Time Delta Threshold", threshold, __FILE__, __LINE__);
    TraceIniValue(*m_trace, "Name Server", Printable(m_settingsServer), __FILE__, __LINE__);
    TraceIniValue(*m_trace, "ExternalProcessingNTP", Printable(m_externalProgram), __FILE__, __LINE__);
}

// On false the deviation in use stays as it was, be it from the settings or from an earlier load.
bool CTimeWatcher::LoadMaxDeviation() {
    IParameters* parameters = FindComponent<IParameters>(PARAM_COMP);
    if (!parameters || !parameters->DoesFieldExist(kEquipmentTable, 0, 0)) return false;
    m_maxDeviation = parameters->Get_OWA_MaxTimeDeviation(0);
    return true;
}

int CTimeWatcher::Start() {
    int result = 0;
    {
        platform::RecursiveGuard guard(m_lock);
        // Stores the settings' serial along with their server name, so the next start with the
        // same serial leaves the context alone.
        const auto takeSettings = [&] {
            m_context.serial = m_settingsSerial;
            SetName(m_context, platform::ToUtf16(m_settingsServer));
            m_contextFile.Save();
        };
        result = m_contextFile.Open(false);
        if (result != 0) {
            m_trace->Error("CTimeWatcher::Start failed to open context, context erazed", result, __FILE__, __LINE__);
            // The unreadable context is dropped and rebuilt from the settings. Its serial then
            // equals the settings' one, so the comparison further down does not save it twice.
            m_context = STimeWatcherContext{};
            m_contextFile.Open(true);
            takeSettings();
        } else if (m_context.serial == 0 && m_context.server[0] == u'\0') {
            takeSettings();  // a context made just now, as on a first start: the settings fill it
        }
        // A higher serial in the settings makes them win. With context 3 and settings 4 the name
        // is replaced; with both at 4 a name received through OnEvent survives the restart, since
        // OnEvent leaves the serial unchanged.
        if (m_context.serial < m_settingsSerial) takeSettings();
        if (!LoadMaxDeviation())
            m_trace->Warning("CTimeWatcher::Start - Unable to load max time deviation from parameters", 2, __FILE__,
                             __LINE__);
        m_alarms = FindComponent<IAlarmManager>(ALARM_COMP);
        if (!m_alarms)
            m_trace->Error("CTimeWatcher::Start - Unable to get AlarmManager interface", 2, __FILE__, __LINE__);
    }
    // Subscribed only after the context is loaded, so that loading cannot overwrite a server name
    // that has just come in.
    CDispatcher::GetInstance().Subscribe(CENTRAL_PROXY_COMP, STATUS_EVENT, this);
    // Must exist before the first check, because the exchange thread polls it.
    if (!m_stopEvent) m_stopEvent = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_stopEvent) m_trace->Error("Start unable to create event_0", errno, __FILE__, __LINE__);
    // Checks at once instead of waiting a full period.
    CheckSyncCallback(this, 0, 0);
    // A timer that starts clears an earlier error from opening the context; otherwise the result
    // of the open is returned.
    if (m_timer.Start(static_cast<std::uint32_t>(m_periodMs), &CTimeWatcher::CheckSyncCallback, this, true)) result = 0;
    m_trace->Printf("CTimeWatcher::Start end", result, __FILE__, __LINE__);
    return result;
}

// The order matters: the timer goes first as the source of new exchanges, then the thread is woken
// and joined, and only then is the event it polls closed. A second call finds nothing to join, so
// the destructor may call this again.
int CTimeWatcher::Stop() {
    m_timer.Cancel();
    if (m_exchange.joinable()) {
        // An eventfd takes exactly 8 bytes. The exchange never reads the count back, so the event
        // stays readable and a thread that reaches its poll later still sees the stop.
        const std::uint64_t one = 1;
        if (!m_stopEvent || ::write(m_stopEvent.Get(), &one, sizeof one) != sizeof one)
            m_trace->Error("WSASetEvent Error", errno, __FILE__, __LINE__);
        m_exchange.join();
    }
    m_stopEvent.Reset();
    CDispatcher::GetInstance().Unsubscribe(this);
    m_trace->Printf("CTimeWatcher::Stop end", 0, __FILE__, __LINE__);
    return 0;
}

// Takes over only the maximum deviation; server name, period and external program stay as they
// are. Missing parameters give a warning, and the result is still 0.
int CTimeWatcher::ReloadConfig() {
    platform::RecursiveGuard guard(m_lock);
    if (!LoadMaxDeviation())
        m_trace->Warning("CTimeWatcher::ReloadConfig - Unable to reload max time deviation from parameters", 2,
                         __FILE__, __LINE__);
    m_trace->Printf("CTimeWatcher::ReloadConfig end", 0, __FILE__, __LINE__);
    return 0;
}

// Handles just the central context message and returns 0 for other events. The new name is used
// from the next exchange on, as each exchange reads it afresh.
int CTimeWatcher::OnEvent(const CKIVEvent& event) {
    if (event.GetSource() != CENTRAL_PROXY_COMP || event.GetType() != STATUS_EVENT ||
        event.GetUserType() != CENTRAL_EVT_SET_CTX)
        return 0;
    int result = 0;
    {
        platform::RecursiveGuard guard(m_lock);
        m_trace->Info("CTimeWatcher::OnEvent process CENTRAL_PROXY context message", 0, __FILE__, __LINE__);
        std::u16string name;
        // If the tag cannot be read, the old name stays and the error is returned.
        result = event.GetStdWString(CENTRAL_CTX_NTP_SERVER_NAME_TAG, name);
        if (result != 0) {
            m_trace->Error("CTimeWatcher::OnEvent extract CENTRAL_CTX_NTP_SERVER_NAME_TAG failed", result, __FILE__,
                           __LINE__);
        } else {
            SetName(m_context, name);
            m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "OnEvent - NTP Server Name set to \"%s\"",
                           Printable(NameOf(m_context)));
        }
        m_contextFile.Save();
    }
    m_trace->Printf("CTimeWatcher::OnEvent end", result, __FILE__, __LINE__);
    return result;
}

// Synchronisation -------------------------------------------------------------

bool CTimeWatcher::IsExternalProcessRunning() const { return platform::IsProgramRunningAnywhere(m_externalProgram); }

void CTimeWatcher::JoinEndedExchange() {
    // A cleared m_exchanging means the thread has finished its work, so this join hardly waits. A
    // running exchange is left alone, which keeps the caller from blocking on the network.
    if (m_exchange.joinable() && !m_exchanging) m_exchange.join();
}

void CTimeWatcher::CheckSyncCallback(void* argument, std::uint32_t, std::uint32_t) {
    auto* self = static_cast<CTimeWatcher*>(argument);
    // With an external program configured no NTP exchange takes place. The alarm is posted at each
    // check, changed or not: status 0 when the program runs, 1 when it does not.
    if (!self->m_externalProgram.empty()) {
        CKIVEvent alarm(self->m_id, ALARM_EVENT);
        alarm.SetUserType(kExternalProgramAlarm);
        alarm.SetStatus(self->IsExternalProcessRunning() ? 0 : 1);
        self->Post(alarm);
    } else {
        self->JoinEndedExchange();
        // At most one exchange at a time: a period that finds one running starts nothing.
        if (!self->m_exchange.joinable()) {
            // Set before the thread starts, because the thread clears it at its end. Set
            // afterwards, it could undo that clearing, and the ended thread would never be joined
            // nor a new one started.
            self->m_exchanging = true;
            try {
                self->m_exchange = std::thread(&CTimeWatcher::TimeWatcherMain, self);
            } catch (const std::system_error& error) {
                // The thread object stays unjoinable after a failed start, so the next period
                // tries again.
                self->m_exchanging = false;
                self->m_trace->Error("CTimeWatcher::CheckSyncCallback unable to create thread", error.code().value(),
                                     __FILE__, __LINE__);
            }
        }
    }
    self->m_trace->Printf("CTimeWatcher::CheckSyncCallback end", 0, __FILE__, __LINE__);
}

void CTimeWatcher::TimeWatcherMain() {
    m_trace->Printf("CTimeWatcher::TimeWatcherMain begin", 0, __FILE__, __LINE__);
    // Without a valid answer the clock, the alarm and m_firstSync all stay as they are.
    if (const std::optional<std::int64_t> server = Exchange()) UseServerTime(*server);
    // Cleared last, after the clock and the events are dealt with, since JoinEndedExchange takes
    // it as the sign that joining is quick.
    m_exchanging = false;
}

// Sends one request and waits for one reply on a socket of its own. Gives the server's time in
// seconds since 1970, or nothing after a failure, a timeout, a refusal or a stop.
std::optional<std::int64_t> CTimeWatcher::Exchange() {
    UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        m_trace->Error("INVALID SOCKET", errno, __FILE__, __LINE__);
        return std::nullopt;
    }
    std::string name;
    {
        // Held just for the copy, so the name lookup and the wait for the reply do not block
        // OnEvent.
        platform::RecursiveGuard guard(m_lock);
        name = NameOf(m_context);
    }
    // Accepts 1 to 80 bytes without blanks or control characters; anything else never reaches the
    // resolver.
    const bool wellFormed =
        !name.empty() && name.size() <= kMaxNameBytes &&
        std::none_of(name.begin(), name.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
    const std::optional<in_addr> address = wellFormed ? Resolve(name) : std::nullopt;
    if (!address) {
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "TimeWatcherMain - adress \"%s\" is invalid",
                       Printable(name.substr(0, 2 * kMaxNameBytes)));
        return std::nullopt;
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr = *address;
    server.sin_port = htons(NtpPort());
    // On a UDP socket this sends nothing. It fixes the peer, so the kernel passes on only
    // datagrams from that address and port.
    if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        m_trace->Error("CONNECT ERROR", errno, __FILE__, __LINE__);
        return std::nullopt;
    }
    std::array<std::uint8_t, kNtpPacketSize> request{};
    request[0] = kNtpRequestHeader;
    // Kept for the reply: a server copies the request's transmit time into the originate field,
    // which ties the answer to this request.
    const CNtpTimeStamp sent = CNtpTimeStamp::Now();
    sent.ToNetwork(request.data() + kNtpTransmitOffset);
    if (::send(socket.Get(), request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
        m_trace->Error("sendDatagram ERROR", errno, __FILE__, __LINE__);
        return std::nullopt;
    }

    // The stop comes first: it wins over a reply that arrives with it.
    pollfd events[2] = {{m_stopEvent.Get(), POLLIN, 0}, {socket.Get(), POLLIN, 0}};
    int ready = 0;
    do {
        // The wait is capped because poll takes an int. A signal restarts it with its full length.
        ready = ::poll(events, 2, static_cast<int>(std::min<std::int64_t>(m_options.replyWait.count(), 0x7FFFFFFF)));
    } while (ready < 0 && errno == EINTR);
    // Poll skips a negative descriptor without failing, so a missing stop event has to be tested
    // separately.
    if (ready < 0 || !m_stopEvent) {
        // A failed wait fails again at once: the exchange ends.
        m_trace->Error("UNKNOWN EVENT", 0, __FILE__, __LINE__);
        return std::nullopt;
    }
    if (events[0].revents & POLLIN) return std::nullopt;
    if (ready == 0) {
        m_trace->Error("Network timeout - NTP synchronisation timed out", 0, __FILE__, __LINE__);
        return std::nullopt;
    }
    // One byte larger than a packet and zero-filled, so the fields of a short reply decode as
    // zeros rather than leftovers.
    std::array<std::uint8_t, kNtpPacketSize + 1> reply{};
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC returns the datagram's real length, so one of 60 bytes is seen as 60 and refused.
    // An error pending on the socket, such as an unreachable port, also wakes the poll and shows
    // up here as a failure.
    const ssize_t got = ::recvfrom(socket.Get(), reply.data(), reply.size(), MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got < 0) {
        m_trace->Error("RECV ERROR", errno, __FILE__, __LINE__);
        return std::nullopt;
    }
    // Only a whole, well-formed answer of this server to this request counts (RFC 4330).
    const CNtpTimeStamp originate = CNtpTimeStamp::FromNetwork(reply.data() + kNtpOriginateOffset);
    const CNtpTimeStamp transmit = CNtpTimeStamp::FromNetwork(reply.data() + kNtpTransmitOffset);
    const std::uint8_t header = reply[0];
    const char* refusal = nullptr;
    // The length is tested first, since the later tests rely on fields that a short reply would
    // not have filled. The first test that fails gives the reason traced. Stratum 0 marks a
    // refusal message in NTP, and 16 and up name no usable source, hence the range 1 to 15.
    if (got != static_cast<ssize_t>(kNtpPacketSize))
        refusal = "NTP reply refused: not 48 bytes";
    else if (from.sin_addr.s_addr != server.sin_addr.s_addr || from.sin_port != server.sin_port)
        refusal = "NTP reply refused: not from the server";
    else if (NtpMode(header) != kNtpModeServer)
        refusal = "NTP reply refused: not a server's mode";
    else if (NtpVersion(header) != 3 && NtpVersion(header) != 4)
        refusal = "NTP reply refused: version";
    else if (reply[1] < 1 || reply[1] > 15)
        refusal = "NTP reply refused: stratum";
    else if (NtpLeap(header) == kNtpLeapAlarm)
        refusal = "NTP reply refused: server not synchronised";
    else if (!(originate == sent))
        refusal = "NTP reply refused: not the answer to our request";
    else if (transmit.Value() == 0)
        refusal = "NTP reply refused: no transmit time";
    if (refusal) {
        m_trace->Error(refusal, static_cast<int>(got), __FILE__, __LINE__);
        return std::nullopt;
    }
    // The fraction is dropped: comparison and correction work in whole seconds.
    return transmit.ToUnixSeconds();
}

void CTimeWatcher::UseServerTime(std::int64_t serverSeconds) {
    const std::int64_t local = platform::NowSeconds();
    // Positive when the local clock is ahead: local 1000 and server 940 give 60. The clamp keeps
    // the value, and its negation, within 32 bits.
    const std::int32_t difference = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        local - serverSeconds, std::numeric_limits<std::int32_t>::min() + 1, std::numeric_limits<std::int32_t>::max()));
    // Equal clocks need no setting, but the alarm is still cleared and the event still sent.
    if (difference == 0) {
        SendTimeShiftAlarm(0);
        SendTimdisEvent(TIMDIS_SET, 0);
    } else if (m_firstSync) {
        TreatStartShift(difference);
    } else {
        TreatNormalShift(difference);
    }
    // Any accepted answer ends the first synchronisation, even one out of range, so the start rule
    // applies once per object.
    m_firstSync = false;
}

void CTimeWatcher::SetClock(std::int32_t difference) {
    platform::SystemTime target;
    // Reads the clock again and subtracts the difference, so the time spent since the comparison
    // is not lost.
    TimeTToSystemTime(platform::NowSeconds() - difference, target);
    if (!platform::SetSystemTime(target))
        m_trace->Error("CTimeWatcher the clock could not be set", difference, __FILE__, __LINE__);
    // Timers move the same way as the clock: 60 seconds ahead gives -60000 ms. The product is
    // formed in 64 bits and then limited, as differences beyond about 2147483 seconds exceed 32
    // bits in milliseconds.
    const std::int64_t shift = -static_cast<std::int64_t>(difference) * 1000;
    const auto shiftMs = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        shift, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    // A function given in the options takes the place of the shift of all timers.
    if (m_options.shiftTimers) {
        m_options.shiftTimers(shiftMs);
    } else {
        CTimerManager::ShiftAllTimers(shiftMs);
    }
}

int CTimeWatcher::TreatStartShift(std::int32_t difference) {
    // The first synchronisation sets the clock however large the difference is; the maximum only
    // decides which event and alarm state follow. With a maximum of 30, a difference of 30 is in
    // range, while 31 gives TIMDIS_SET_FIRST and alarm state 1.
    SetClock(difference);
    const int maximum = m_maxDeviation;
    if (std::abs(static_cast<std::int64_t>(difference)) > maximum) {
        m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__,
                       "TreatStartShift - deltatime %ld out of range (%ld), synchronize and reboot", difference,
                       maximum);
        SendTimdisEvent(TIMDIS_SET_FIRST, difference);
        SendTimeShiftAlarm(1);
    } else {
        m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                       "TreatStartShift - deltatime %ld in range %ld, synchronize", difference, maximum);
        SendTimdisEvent(TIMDIS_SET, difference);
        SendTimeShiftAlarm(0);
    }
    m_trace->Debug("TreatStartShift - end", 0, __FILE__, __LINE__);
    return 0;
}

int CTimeWatcher::TreatNormalShift(std::int32_t difference) {
    // Read once, so the test and the trace agree even if ReloadConfig changes the limit meanwhile.
    const int maximum = m_maxDeviation;
    if (std::abs(static_cast<std::int64_t>(difference)) > maximum) {
        m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__,
                       "TreatNormalShift - deltatime %ld out of range %ld, no synchronize", difference, maximum);
        // Out of range after the first synchronisation, the clock and the timers are left alone.
        // With a maximum of 30, a difference of -45 is refused, and the alarm state stays 1 until
        // a later answer is in range.
        SendTimdisEvent(TIMDIS_REFUSED, difference);
        SendTimeShiftAlarm(1);
    } else {
        SetClock(difference);
        m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                       "TreatNormalShift - deltatime %ld in range %ld, synchronize", difference, maximum);
        SendTimdisEvent(TIMDIS_SET, difference);
        SendTimeShiftAlarm(0);
    }
    m_trace->Debug("TreatNormalShift - end", 0, __FILE__, __LINE__);
    return 0;
}

// Events ----------------------------------------------------------------------

void CTimeWatcher::Post(const CKIVEvent& event) { CDispatcher::GetInstance().OnEvent(event); }

// Posts only a change of state, so repeated checks with the same outcome raise no further alarms.
// Without an alarm manager nothing is posted.
void CTimeWatcher::SendTimeShiftAlarm(int state) {
    if (IAlarmManager* alarms = m_alarms.load()) {
        SAlarmRecord record;
        // An unknown state counts as -1, which differs from both 0 and 1, so the first state is
        // posted even when it is 0.
        const int old =
            alarms->GetAlarmState(static_cast<std::int16_t>(m_id), kTimeShiftAlarm, record) == 0 ? record.value : -1;
        if (old != state) {
            CKIVEvent alarm(m_id, ALARM_EVENT);
            alarm.SetUserType(kTimeShiftAlarm);
            alarm.SetStatus(static_cast<std::int16_t>(state));
            Post(alarm);
            m_trace->Trace(CTrace::kPrintf, 0, __FILE__, __LINE__,
                           "SendTimeShiftAlarm - Time shift alarm state : %d is now : %d", old, state);
        }
    }
    m_trace->Debug("SendTimeShiftAlarm - end", 0, __FILE__, __LINE__);
}

// Unlike the alarm, this goes out for each accepted answer, repeated or not. The difference is
// local minus server time in seconds, as measured before any change of the clock.
void CTimeWatcher::SendTimdisEvent(std::int16_t value, std::int32_t difference) {
    CKIVEvent timdis(m_id, AUTO_EVENT);
    timdis.SetUserType(0);
    timdis.SetStatus(value);
    timdis.AddLong(kTimdisDifferenceTag, difference);
    Post(timdis);
    m_trace->Trace(CTrace::kPrintf, 0, __FILE__, __LINE__,
                   "SendTimdisEvent - TIMDIS sent with value : %d and delta time is  : %ld", value, difference);
}
