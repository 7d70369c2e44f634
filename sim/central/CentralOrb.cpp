/*
 * Plays the central system over CORBA: it activates an event handler, a registration agent and a
 * manager on one ORB, and turns text commands into calls on a machine's objects. A machine gets
 * the agent from the manager, exchanges certificates, authenticates and registers; before that
 * registration returns, the agent calls back the machine's root and controller. Scripted answers
 * and observed results meet in one Registration, whose lock is shared by the ORB's threads, the
 * keep-alive thread and the caller of Command. The controller reference stored by the callback is
 * the one the keep-alive reads from. On destruction the keep-alive stops before the ORB it calls
 * through.
 */
#include "sim/central/CentralOrb.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <omniORB4/CORBA.h>

#include "KivCore/CentralLinkValues.h"
#include "MsgCom/equipmentinterface/equ_sps_arrays.h"
#include "MsgCom/equipmentinterface/equ_sps_skel.h"
#include "sim/central/sim_arrays.h"
#include "sim/signing/Corvasec.h"

namespace sim::central {

namespace {

// Gives the text used by the notify log and the read commands: the octets 0A and FF become
// "octetseq 0A FF". The sequences extracted here stay owned by the Any and must not be freed.
std::string Describe(const CORBA::Any& any) {
    CORBA::TypeCode_var type = any.type();
    if (type->kind() == CORBA::tk_null || type->kind() == CORBA::tk_void) return "empty";
    CORBA::UShort single = 0;
    const XARN::UnsignedShortSequence* shorts = nullptr;
    const XARN::OctetSequence* octets = nullptr;
    std::ostringstream out;
    // An extraction succeeds only when the contained type matches, so the tries can simply follow
    // one another.
    if (any >>= single) {
        out << "ushort " << single;
    } else if (any >>= shorts) {
        out << "ushortseq";
        for (CORBA::ULong i = 0; i < shorts->length(); ++i) out << ' ' << (*shorts)[i];
    } else if (any >>= octets) {
        out << "octetseq";
        // Room for exactly a space, two hex digits and the terminator.
        char hex[4];
        for (CORBA::ULong i = 0; i < octets->length(); ++i) {
            std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned>((*octets)[i]));
            out << hex;
        }
    } else {
        out << "other";
    }
    return out.str();
}

// Keeps the error number of the interface's own exception; another one is reduced to its name, so
// CORBA::NO_RESOURCES becomes "error NO_RESOURCES".
std::string Failure(const CORBA::Exception& error) {
    if (const auto* general = XARN::GeneralException::_downcast(&error))
        return "error GeneralException " + std::to_string(static_cast<int>(general->error_type));
    return std::string("error ") + error._name();
}

// Inserts an array of exactly `count` elements: missing values become 0 and surplus ones are
// dropped, so tab3 with the values 7 8 sends 7 8 0.
template <class Forany, class Alloc>
void PutArray(CORBA::Any& any, Alloc alloc, const std::vector<CORBA::UShort>& values, std::size_t count) {
    auto* slice = alloc();
    for (std::size_t i = 0; i < count; ++i) slice[i] = i < values.size() ? values[i] : 0;
    // The 1 is the no-copy flag: the Any takes over the slice, so it must come from the matching
    // alloc and must not be freed here.
    any <<= Forany(slice, 1);
}

// Fills `any` by the kind and values of a write command; false for an unknown kind.
bool MakeValue(const std::string& kind, std::istringstream& words, CORBA::Any& any) {
    std::vector<CORBA::UShort> numbers;
    std::string word;
    // The Any stays untouched, so the write goes out with an empty value.
    if (kind == "none") return true;
    if (kind == "string") {
        // Takes the rest of the line after leading blanks, so the text may contain spaces.
        std::getline(words >> std::ws, word);
        any <<= word.c_str();
        return true;
    }
    if (kind == "long") {
        long value = 0;
        words >> value;
        any <<= static_cast<CORBA::Long>(value);
        return true;
    }
    // Octets are read as hex words. With octetfill the first word is a decimal count of 5A octets
    // to put in front: "octetfill 3 01" gives 5A 5A 5A 01. A word that is no number makes stoul
    // throw, which Command turns into an error text.
    if (kind == "octets" || kind == "octetfill") {
        XARN::OctetSequence sequence;
        std::vector<CORBA::Octet> bytes;
        if (kind == "octetfill") {
            std::size_t count = 0;
            words >> count;
            bytes.assign(count, 0x5A);
        }
        while (words >> word) bytes.push_back(static_cast<CORBA::Octet>(std::stoul(word, nullptr, 16)));
        sequence.length(static_cast<CORBA::ULong>(bytes.size()));
        for (std::size_t i = 0; i < bytes.size(); ++i) sequence[static_cast<CORBA::ULong>(i)] = bytes[i];
        any <<= sequence;
        return true;
    }
    while (words >> word) numbers.push_back(static_cast<CORBA::UShort>(std::stoul(word, nullptr, 0)));
    // The numbers were read with base 0, so 10, 0x0A and 012 all mean ten. The remaining kinds
    // share them.
    if (kind == "ushort") {
        any <<= numbers.empty() ? CORBA::UShort{0} : numbers.front();
        return true;
    }
    if (kind == "ushorts") {
        XARN::UnsignedShortSequence sequence;
        sequence.length(static_cast<CORBA::ULong>(numbers.size()));
        for (std::size_t i = 0; i < numbers.size(); ++i) sequence[static_cast<CORBA::ULong>(i)] = numbers[i];
        any <<= sequence;
        return true;
    }
    using Put = void (*)(CORBA::Any&, const std::vector<CORBA::UShort>&);
    // Arrays of different lengths are different IDL types, so the kind chooses the type the
    // machine sees and not just the number of values. The lambdas capture nothing, which lets them
    // be stored as plain function pointers.
    static const std::map<std::string, Put> arrays = {
        {"tab2", [](CORBA::Any& a, const auto& v) { PutArray<XARN::tab_2elt_forany>(a, XARN::tab_2elt_alloc, v, 2); }},
        {"tab3", [](CORBA::Any& a, const auto& v) { PutArray<XARN::tab_3elt_forany>(a, XARN::tab_3elt_alloc, v, 3); }},
        {"tab4", [](CORBA::Any& a, const auto& v) { PutArray<XARN::tab_4elt_forany>(a, XARN::tab_4elt_alloc, v, 4); }},
        {"tab5", [](CORBA::Any& a, const auto& v) { PutArray<XARN::tab_5elt_forany>(a, XARN::tab_5elt_alloc, v, 5); }},
        {"tab6", [](CORBA::Any& a, const auto& v) { PutArray<XARN::tab_6elt_forany>(a, XARN::tab_6elt_alloc, v, 6); }},
        {"tab7", [](CORBA::Any& a, const auto& v) { PutArray<XARN::tab_7elt_forany>(a, XARN::tab_7elt_alloc, v, 7); }},
        {"tab8", [](CORBA::Any& a, const auto& v) { PutArray<XARN::tab_8elt_forany>(a, XARN::tab_8elt_alloc, v, 8); }},
        {"tab9", [](CORBA::Any& a, const auto& v) { PutArray<XARN::tab_9elt_forany>(a, XARN::tab_9elt_alloc, v, 9); }},
        {"tab10",
         [](CORBA::Any& a, const auto& v) { PutArray<XARN::tab_10elt_forany>(a, XARN::tab_10elt_alloc, v, 10); }},
        {"tab80",
         [](CORBA::Any& a, const auto& v) { PutArray<XARN::tab_80elt_forany>(a, XARN::tab_80elt_alloc, v, 80); }},
        {"tab1", [](CORBA::Any& a,
                    const auto& v) { PutArray<SimForeign::tab_1elt_forany>(a, SimForeign::tab_1elt_alloc, v, 1); }},
        {"tab12", [](CORBA::Any& a,
                     const auto& v) { PutArray<SimForeign::tab_12elt_forany>(a, SimForeign::tab_12elt_alloc, v, 12); }},
    };
    if (const auto found = arrays.find(kind); found != arrays.end()) {
        found->second(any, numbers);
        return true;
    }
    return false;
}

// Collects the tag changes a machine pushes. ORB threads append while Wait and Log read from the
// command side, all under one lock. Entries are not removed, so the counts are totals since the
// start.
class Handler : public POA_XARN::EventHandler {
public:
    void notify(const XARN::Status& change) override {
        std::lock_guard guard(m_lock);
        m_log.push_back(std::string(change.TagName.in()) + "=" + Describe(change.ParamValue));
        m_changed.notify_all();
    }
    // Waits until `count` notifies were taken or `ms` passed; the count then.
    std::string Wait(std::size_t count, int ms) {
        std::unique_lock guard(m_lock);
        // The wait is for the total, not for new entries: with 3 logged, asking for 3 returns at
        // once and the next one needs 4. A timeout is no error; the caller has to compare the
        // returned count.
        m_changed.wait_for(guard, std::chrono::milliseconds(ms), [&] { return m_log.size() >= count; });
        return "ok " + std::to_string(m_log.size());
    }
    void alive() override {}
    std::string Log() {
        std::lock_guard guard(m_lock);
        std::string text = "ok " + std::to_string(m_log.size());
        for (const auto& entry : m_log) text += " " + entry;
        return text;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_log;
};

// What the registration answers, as scripted, and what it saw.
struct Registration {
    // Held around each use of the fields below. It is not recursive, so a holder must not call
    // Fault or FollowUp, which take it themselves.
    std::mutex lock;
    std::string certificate = "ok";            // ok, 15, 17, wrong
    std::string auth = "accept";               // accept, refuse, two, zero, signed, badmac, replay
    std::map<std::string, std::string> fault;  // by step: exception, system, delay=MS
    bool keyed = false;                        // a key is loaded: the machine's answers are checked
    std::uint32_t did = 0;                     // DID1 of the central certificate
    std::vector<CORBA::Octet> answered;        // the certificate answered last
    std::vector<CORBA::Octet> machine;         // the machine's certificate of the last exchange
    std::vector<CORBA::Octet> firstSigned;     // the first signed answer, for "replay"
    int registered = 0;
    int deleted = 0;
    // Here and below, -1 and "-" mean that the last follow-up did not get that far, or that none
    // has run.
    int rootAuth = -1;  // the octet the machine's EqRoot answered
    std::string rootMac = "none";
    int modules = -1;
    int bulk = -1;
    std::string controller = "-";
    std::string root = "-";
};

// Copies the octets, so the result outlives the sequence; an empty sequence gives an empty vector.
std::vector<CORBA::Octet> ToVector(const XARN::OctetSequence& sequence) {
    return {sequence.get_buffer(), sequence.get_buffer() + sequence.length()};
}

// The 8-octet MAC of a side octet, a challenge and a certificate under the loaded key.
bool Mac(CORBA::Octet side, const std::vector<CORBA::Octet>& challenge, const std::vector<CORBA::Octet>& certificate,
         unsigned char (&mac)[SECURITY_DATA_MAC_SIZE]) {
    // The order of the parts belongs to what is signed, so both ends must join them alike: a
    // 16-octet challenge and a 16-octet certificate make 33 octets. The leading side octet keeps
    // an answer of one side from matching the other's.
    std::vector<unsigned char> input{side};
    input.insert(input.end(), challenge.begin(), challenge.end());
    input.insert(input.end(), certificate.begin(), certificate.end());
    // Preset to 0, so a call that leaves it untouched counts as failed.
    unsigned char success = 0;
    SecuritySignData(input.data(), static_cast<unsigned int>(input.size()), mac, &success);
    return success == 1;
}

// Runs a step's scripted fault: a delay, then the answer; or an exception instead of it.
void Fault(Registration& registration, const std::string& step) {
    // The text is copied out so that the lock is free again before the sleep or throw; a delayed
    // step would otherwise block the other steps and the registration command for its whole
    // length.
    std::string fault;
    {
        std::lock_guard guard(registration.lock);
        const auto found = registration.fault.find(step);
        if (found != registration.fault.end()) fault = found->second;
    }
    if (fault == "exception") throw XARN::GeneralException(XARN::ERR__INTERNAL_ERROR, "scripted");
    // COMPLETED_NO tells the caller that the operation was not carried out.
    if (fault == "system") throw CORBA::NO_RESOURCES(7, CORBA::COMPLETED_NO);
    // _Exit runs no destructors, so neither a reply nor an orderly ORB shutdown comes before the
    // close.
    if (fault == "drop") {
        std::fprintf(stderr, "centralsim: scripted drop at %s\n", step.c_str());
        std::_Exit(3);  // the connection closes under the call
    }
    // "delay=250" leaves "250" after its first 6 characters and sleeps 250 ms. The step then goes
    // on normally, as it does for an unknown fault text.
    if (fault.rfind("delay=", 0) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(fault.substr(6))));
}

// The agent's calls build on each other: exchangeCertificates stores both certificates,
// authenticate signs over the one answered, and the registration checks the machine's MAC over the
// one received. One agent serves all callers, so this state belongs to the latest exchange.
class Agent : public POA_XARN::RegAgent {
public:
    // The arguments remain the caller's, so the agent takes references of its own with _duplicate.
    Agent(Registration& registration, XARN::EventHandler_ptr handler, CORBA::ORB_ptr orb)
        : m_registration(registration),
          m_handler(XARN::EventHandler::_duplicate(handler)),
          m_orb(CORBA::ORB::_duplicate(orb)) {}
    void exchangeCertificates(const XARN::Authenticable::Certificate& own,
                              XARN::Authenticable::Certificate_out peer) override {
        // Must come before the guard, since Fault takes the same lock.
        Fault(m_registration, "certificate");
        std::lock_guard guard(m_registration.lock);
        m_registration.machine = ToVector(own);
        // An out sequence is allocated by the servant and freed by the ORB once the reply is sent.
        peer = new XARN::Authenticable::Certificate;
        const std::string& kind = m_registration.certificate;
        // "15" and "17" make the certificate one octet too short or too long.
        peer->length(kind == "15" ? 15 : kind == "17" ? 17 : 16);
        // The certificate is four 32-bit fields; "wrong" changes only the third, which otherwise
        // holds the DID set by the identity command.
        std::uint32_t fields[4] = {CERT_ID_UNSET, CERT_ID_UNSET, kind == "wrong" ? 12345u : m_registration.did, 0};
        // The machine's own last field is echoed back, read with the high octet first: 00 00 01 02
        // is 258. A certificate of another length leaves the field at 0.
        if (own.length() == 16)
            fields[3] = static_cast<std::uint32_t>(own[12]) << 24 | static_cast<std::uint32_t>(own[13]) << 16 |
                        static_cast<std::uint32_t>(own[14]) << 8 | own[15];
        // Writes the fields with the high octet first: octet 9 is field 2 shifted right by 16. For
        // "wrong", 12345 is hex 3039, so octets 8 to 11 are 00 00 30 39. The bound of 16 keeps the
        // field index below 4 when the length is 17.
        for (CORBA::ULong i = 0; i < peer->length() && i < 16; ++i)
            (*peer)[i] = static_cast<CORBA::Octet>(fields[i / 4] >> (24 - 8 * (i % 4)));
        // Kept exactly as sent, whatever its length, because the MAC in authenticate has to cover
        // what the machine received.
        m_registration.answered = ToVector(*peer);
    }
    void authenticate(const XARN::Authenticable::Challenge& challenge,
                      XARN::Authenticable::Response_out answer) override {
        Fault(m_registration, "auth");
        std::lock_guard guard(m_registration.lock);
        const std::string& kind = m_registration.auth;
        // The plain answer is one octet. "two" makes it two octets long, "zero" leaves it empty,
        // and the signed kinds append a MAC.
        std::vector<CORBA::Octet> octets{kind == "refuse" ? AUTH_REFUSED : AUTH_ACCEPTED};
        if (kind == "two") octets.push_back(0);
        if (kind == "zero") octets.clear();
        if (kind == "signed" || kind == "badmac" || kind == "replay") {
            unsigned char mac[SECURITY_DATA_MAC_SIZE] = {};
            if (!Mac(AUTH_SIDE_CENTRAL, ToVector(challenge), m_registration.answered, mac))
                std::fprintf(stderr, "centralsim: no key to sign the answer\n");
            // Flips one bit and leaves the length right, so only comparing the MAC itself can
            // tell: a first octet of 3C becomes 3D.
            if (kind == "badmac") mac[0] ^= 0x01;
            octets.insert(octets.end(), mac, mac + sizeof mac);
            // The first answer in signed form is kept, even one from "badmac". A "replay" that
            // comes first therefore sends its own fresh answer; later ones repeat the stored
            // octets, whatever the new challenge is.
            if (m_registration.firstSigned.empty()) m_registration.firstSigned = octets;
            if (kind == "replay") octets = m_registration.firstSigned;
        }
        answer = new XARN::Authenticable::Response;
        answer->length(static_cast<CORBA::ULong>(octets.size()));
        for (std::size_t i = 0; i < octets.size(); ++i) (*answer)[static_cast<CORBA::ULong>(i)] = octets[i];
    }
    void _cxx_register(XARN::EqRoot_ptr equipment) override {
        Fault(m_registration, "register");
        // The reference passed in is only borrowed for the call, so it is duplicated before the
        // _var takes ownership.
        XARN::EqRoot_var root = XARN::EqRoot::_duplicate(equipment);
        {
            // The guard ends with this block, because FollowUp makes remote calls and takes the
            // lock again.
            std::lock_guard guard(m_registration.lock);
            ++m_registration.registered;
        }
        // The central system calls the machine's root and sets its event handler before the registration
        // returns: a tag the machine sends once registered finds the handler set.
        FollowUp(root);
    }

private:
    // Runs inside the machine's registration call, so the machine must be able to serve these
    // calls while its own is still pending. Results are gathered in locals and stored together at
    // the end; after a CORBA exception those reached so far are stored and the others keep their
    // initial values.
    void FollowUp(XARN::EqRoot_var root) {
        int octet = -1, modules = -1, bulk = -1;
        std::string controllerText = "-", rootText = "-", mac = "none";
        try {
            XARN::Authenticable::Certificate empty;
            XARN::Authenticable::Certificate_var certificate;
            // The certificate returned here is not used further: the MAC check works on the one
            // the machine sent in its own exchange.
            root->exchangeCertificates(empty, certificate.out());
            bool keyed = false;
            std::vector<CORBA::Octet> machine;
            {
                // Copied out because remote calls follow: a machine calling back into the agent
                // meanwhile would need this lock.
                std::lock_guard guard(m_registration.lock);
                keyed = m_registration.keyed;
                machine = m_registration.machine;
            }
            // Signed: a random challenge, and the answer's MAC checked against the machine's certificate.
            XARN::Authenticable::Challenge challenge;
            // Stays empty without a key; the challenge sent is then empty too and only the first
            // octet of the answer is looked at.
            std::vector<CORBA::Octet> question;
            if (keyed) {
                std::ifstream random("/dev/urandom", std::ios::binary);
                question.resize(SIGNED_CHALLENGE_SIZE);
                random.read(reinterpret_cast<char*>(question.data()), static_cast<std::streamsize>(question.size()));
                challenge.length(static_cast<CORBA::ULong>(question.size()));
                for (std::size_t i = 0; i < question.size(); ++i) challenge[static_cast<CORBA::ULong>(i)] = question[i];
            }
            XARN::Authenticable::Response_var answer;
            root->authenticate(challenge, answer.out());
            // An empty answer leaves -1.
            if (answer->length() >= 1) octet = answer[0];
            if (keyed) {
                unsigned char expected[SECURITY_DATA_MAC_SIZE] = {};
                const std::vector<CORBA::Octet> got = ToVector(answer.in());
                // The length is tested first, so the comparison cannot run past the answer. It
                // starts at octet 1, since octet 0 is the verdict and not part of the MAC.
                mac = got.size() == 1 + SECURITY_DATA_MAC_SIZE &&
                              Mac(AUTH_SIDE_EQUIPMENT, question, machine, expected) &&
                              std::equal(expected, expected + SECURITY_DATA_MAC_SIZE, got.begin() + 1)
                          ? "ok"
                          : "bad";
            }
            CORBA::String_var rootString = m_orb->object_to_string(root);
            rootText = rootString.in();
            XARN::EqRoot::ModuleInfoList_var list;
            root->getModuleConfiguration(list.out());
            modules = static_cast<int>(list->length());
            CORBA::Object_var object = root->queryInterface(XARN::EqRoot::INTERFACE_EQ_CONTROLLER);
            XARN::EqController_var controller = XARN::EqController::_narrow(object);
            // From here on the machine may call notify, even before bulkRead has returned.
            controller->setEventHandler(m_handler);
            XARN::StatusList_var tags;
            controller->bulkRead(tags.out());
            bulk = static_cast<int>(tags->length());
            // Set only after all the calls above succeeded, so a follow-up that fails leaves "-"
            // and the keep-alive has nothing to read.
            CORBA::String_var text = m_orb->object_to_string(controller);
            controllerText = text.in();
        } catch (const CORBA::Exception& error) {
            // The exception ends here, so the machine still sees its registration succeed.
            std::fprintf(stderr, "centralsim: follow-up failed: %s\n", error._name());
        }
        std::lock_guard guard(m_registration.lock);
        m_registration.rootAuth = octet;
        m_registration.rootMac = mac;
        m_registration.root = rootText;
        m_registration.modules = modules;
        m_registration.bulk = bulk;
        m_registration.controller = controllerText;
    }

    Registration& m_registration;
    XARN::EventHandler_var m_handler;
    CORBA::ORB_var m_orb;
};

// Gives out the same agent from both create calls, under the same "create" fault. Deleting an
// interface is only counted; the agent stays active for the next machine.
class Manager : public POA_XARN::RegManager {
public:
    Manager(Registration& registration, XARN::RegAgent_ptr agent)
        : m_registration(registration), m_agent(XARN::RegAgent::_duplicate(agent)) {}
    XARN::RegAgent_ptr createInterface() override {
        Fault(m_registration, "create");
        // The ORB releases the returned reference after the reply, so the manager has to hand out
        // a duplicate to keep its own.
        return XARN::RegAgent::_duplicate(m_agent);
    }
    XARN::RegAgent_ptr createInterface_warm() override {
        Fault(m_registration, "create");
        return XARN::RegAgent::_duplicate(m_agent);
    }
    void deleteInterface(XARN::RegAgent_ptr) override {
        std::lock_guard guard(m_registration.lock);
        ++m_registration.deleted;
    }

private:
    Registration& m_registration;
    XARN::RegAgent_var m_agent;
};

// The periodic read of SPSCOM that keeps the link alive, on the controller of the last registration.
class KeepAlive {
public:
    // No thread runs until Set is given a positive period.
    KeepAlive(CORBA::ORB_ptr orb, Registration& registration)
        : m_orb(CORBA::ORB::_duplicate(orb)), m_registration(registration) {}
    ~KeepAlive() { Set(0); }
    // Starts, retimes or stops the reads. A new period wakes a waiting thread, which reads at once
    // and then waits the new time. Calls must not overlap, as m_thread is handled outside the
    // lock.
    void Set(int periodMs) {
        {
            std::lock_guard guard(m_lock);
            m_period = periodMs;
            m_changed.notify_all();
        }
        // Joining has to wait until the lock is released, because Run needs it to see the 0 and
        // leave. A read in progress is finished first; afterwards a later Set can start a new
        // thread.
        if (periodMs == 0 && m_thread.joinable()) m_thread.join();
        if (periodMs > 0 && !m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    }
    int Reads() const { return m_reads; }

private:
    void Run() {
        std::unique_lock guard(m_lock);
        // Checked again after each read: a Set(0) made during one finds nobody waiting to be
        // notified.
        while (m_period > 0) {
            m_changed.wait_for(guard, std::chrono::milliseconds(m_period));
            if (m_period == 0) break;
            // Released for the remote call, so Set is not held up by a slow machine.
            guard.unlock();
            Read();
            guard.lock();
        }
    }
    void Read() {
        // Fetched anew for each read, so the reads move to the new controller after another
        // registration.
        std::string ior;
        {
            std::lock_guard guard(m_registration.lock);
            ior = m_registration.controller;
        }
        // Skips the "-" that stands while there is no controller.
        if (ior.rfind("IOR:", 0) != 0) return;
        try {
            CORBA::Object_var object = m_orb->string_to_object(ior.c_str());
            XARN::EqController_var controller = XARN::EqController::_narrow(object);
            CORBA::Any_var value;
            controller->read("SPSCOM", value.out());
            // Counts only reads that returned; a failed one is reported and the next period tries
            // again.
            ++m_reads;
        } catch (const CORBA::Exception& error) {
            std::fprintf(stderr, "centralsim: SPSCOM read failed: %s\n", error._name());
        }
    }

    CORBA::ORB_var m_orb;
    Registration& m_registration;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_period = 0;
    std::atomic<int> m_reads{0};
    std::thread m_thread;
};

// The central system's calls on a machine's EqRoot.
std::string RootCommand(CORBA::ORB_ptr orb, const std::string& ior, std::istringstream& words) {
    // Exceptions from the calls below leave this function and become error texts in Command.
    CORBA::Object_var object = orb->string_to_object(ior.c_str());
    XARN::EqRoot_var root = XARN::EqRoot::_narrow(object);
    // The narrow gives nil when the reference belongs to an object of another interface.
    if (CORBA::is_nil(root)) return "error not an EqRoot";
    std::string op;
    words >> op;
    if (op == "modules") {
        XARN::EqRoot::ModuleInfoList_var list;
        root->getModuleConfiguration(list.out());
        std::string text = "ok " + std::to_string(list->length());
        // A module of type 3 with software 1.2 and hardware A appears as " 3:1.2/A".
        for (CORBA::ULong i = 0; i < list->length(); ++i)
            text += " " + std::to_string(list[i].moduleType) + ":" + list[i].swModuleVersion.in() + "/" +
                    list[i].hwModuleVersion.in();
        return text;
    }
    if (op == "keys") {
        XARN::EqRoot::KeyDescriptorList_var keys;
        root->getKeyVersion(keys.out());
        return "ok " + std::to_string(keys->length());
    }
    if (op == "exchange") {
        XARN::Authenticable::Certificate_var peer;
        root->exchangeCertificates(XARN::Authenticable::Certificate(), peer.out());
        return "ok " + std::to_string(peer->length());
    }
    if (op == "auth") {  // auth [challenge octets in hex]
        XARN::Authenticable::Challenge challenge;
        std::string word;
        // Grows the challenge by one octet per word; with no words it is sent empty.
        while (words >> word) {
            challenge.length(challenge.length() + 1);
            challenge[challenge.length() - 1] = static_cast<CORBA::Octet>(std::stoul(word, nullptr, 16));
        }
        XARN::Authenticable::Response_var answer;
        root->authenticate(challenge, answer.out());
        std::string text = "ok " + std::to_string(answer->length());
        char hex[4];
        for (CORBA::ULong i = 0; i < answer->length(); ++i) {
            std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned>(answer[i]));
            text += hex;
        }
        return text;
    }
    if (op == "updatekey") {
        XARN::OctetSequence key;
        key.length(16);
        // The octets run from A0 to AF.
        for (CORBA::ULong i = 0; i < 16; ++i) key[i] = static_cast<CORBA::Octet>(0xA0 + i);
        root->updateKey(XARN::EqRoot::KeyDescriptor{XARN::EqRoot::KEY_TRANSPORT, 1}, key);
        return "ok";
    }
    if (op == "station") {  // station TYPE=TEXT | TYPE#NUMBER ...
        XARN::EqRoot::StationParamList parameters;
        std::string word;
        while (words >> word) {
            // The first mark decides how the value is sent: "3=AB#1" is parameter type 3 with the
            // text AB#1, and "3#12" is type 3 with the number 12. Words end at blanks, so a text
            // cannot contain one.
            const auto mark = word.find_first_of("=#");
            if (mark == std::string::npos) return "error usage";
            const CORBA::ULong at = parameters.length();
            parameters.length(at + 1);
            parameters[at].parameterType =
                static_cast<XARN::EqRoot::StationParamType_e>(std::stoi(word.substr(0, mark)));
            if (word[mark] == '=')
                parameters[at].value <<= word.substr(mark + 1).c_str();
            else
                parameters[at].value <<= static_cast<CORBA::ULong>(std::stoul(word.substr(mark + 1)));
        }
        // Sent as one list after every word was parsed, so a malformed word means that nothing
        // reaches the machine.
        root->setStationContext(parameters);
        return "ok";
    }
    if (op == "query") {
        int kind = 0;
        words >> kind;
        CORBA::Object_var controller = root->queryInterface(static_cast<XARN::EqRoot::InterfaceType_e>(kind));
        XARN::EqController_var narrowed = XARN::EqController::_narrow(controller);
        // An object that is not a controller is reported as nil too.
        return CORBA::is_nil(narrowed) ? "ok nil" : "ok controller";
    }
    return "error usage";
}

}  // namespace

// The plain handler pointer is for reading the log locally, and handlerRef is the same servant as
// machines are given it. The agent and manager hold references to `registration`, so this must
// outlive the ORB's last request.
struct CentralOrb::State {
    CORBA::ORB_var orb;
    Handler* handler = nullptr;
    XARN::EventHandler_var handlerRef;
    Registration registration;
    std::string managerIor;
    std::thread loop;
    std::unique_ptr<KeepAlive> keepAlive;
};

// Builds the servants in the order they need each other: the handler, the agent that passes it on,
// then the manager that gives out the agent.
CentralOrb::CentralOrb(const std::string& unixPath) : m_state(std::make_unique<State>()) {
    // Without a path the ORB listens on loopback TCP and picks a free port itself; the references
    // it writes carry that port.
    const std::string endPoint = unixPath.empty() ? std::string("giop:tcp:127.0.0.1:") : "giop:unix:" + unixPath;
    const char* options[][2] = {{"endPoint", endPoint.c_str()}, {nullptr, nullptr}};
    int argc = 0;
    m_state->orb = CORBA::ORB_init(argc, nullptr, "omniORB4", options);
    CORBA::Object_var object = m_state->orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(object);
    m_state->handler = new Handler;
    PortableServer::ObjectId_var id = poa->activate_object(m_state->handler);
    CORBA::Object_var ref = poa->id_to_reference(id);
    m_state->handlerRef = XARN::EventHandler::_narrow(ref);
    auto* agent = new Agent(m_state->registration, m_state->handlerRef, m_state->orb);
    PortableServer::ObjectId_var agentId = poa->activate_object(agent);
    CORBA::Object_var agentRef = poa->id_to_reference(agentId);
    XARN::RegAgent_var agentObject = XARN::RegAgent::_narrow(agentRef);
    auto* registrar = new Manager(m_state->registration, agentObject);
    PortableServer::ObjectId_var managerId = poa->activate_object(registrar);
    CORBA::Object_var managerRef = poa->id_to_reference(managerId);
    CORBA::String_var managerText = m_state->orb->object_to_string(managerRef);
    // The text a machine needs to find the manager; the manager command returns it.
    m_state->managerIor = managerText.in();
    PortableServer::POAManager_var manager = poa->the_POAManager();
    // Requests are held until this call, so none can arrive before all the servants are in place.
    manager->activate();
    // The thread owns a reference of its own and releases it once run has returned.
    m_state->loop = std::thread([orb = CORBA::ORB::_duplicate(m_state->orb)] {
        orb->run();
        CORBA::release(orb);
    });
    m_state->keepAlive = std::make_unique<KeepAlive>(m_state->orb, m_state->registration);
}

CentralOrb::~CentralOrb() {
    // The order matters: the keep-alive thread calls through the ORB and has to end first.
    // shutdown(true) then waits for running requests, which still use the registration, and makes
    // run return so that the loop can be joined. destroy comes last.
    m_state->keepAlive.reset();
    m_state->orb->shutdown(true);
    if (m_state->loop.joinable()) m_state->loop.join();
    m_state->orb->destroy();
}

// Answers "ok" or "error" with details; a verb it does not know gives an empty string.
std::string CentralOrb::Command(const std::string& verb, const std::string& arguments) {
    if (verb == "notifies") return m_state->handler->Log();
    if (verb == "waitnotify") {
        std::istringstream words(arguments);
        std::size_t count = 0;
        // Ten seconds, unless the command gives its own limit.
        int ms = 10000;
        words >> count >> ms;
        return m_state->handler->Wait(count, ms);
    }
    if (verb == "handler") {
        CORBA::String_var text = m_state->orb->object_to_string(m_state->handlerRef);
        return std::string("ok ") + text.in();
    }
    if (verb == "manager") return "ok " + m_state->managerIor;
    if (verb == "keepalive") {
        // Set joins its thread only for exactly 0, so negative periods are raised to 0. Text that
        // is no number also reads as 0 and stops the reads.
        m_state->keepAlive->Set(std::max(0, std::atoi(arguments.c_str())));
        return "ok";
    }
    // These verbs share one block because they set or report the same state under one lock.
    if (verb == "script" || verb == "identity" || verb == "registration") {
        Registration& r = m_state->registration;
        std::lock_guard guard(r.lock);
        std::istringstream words(arguments);
        std::string what, value, how;
        words >> what >> value >> how;
        if (verb == "script" && what == "certificate") {
            r.certificate = value;
        } else if (verb == "script" && what == "auth") {
            r.auth = value;
        } else if (verb == "script" && what == "fault") {
            // Here `value` is the step (create, certificate, auth or register) and `how` the
            // fault: "script fault auth delay=250" slows down authentication until "script fault
            // auth none".
            if (how == "none")
                r.fault.erase(value);
            else
                r.fault[value] = how;
        } else if (verb == "script" && what == "key") {
            unsigned char success = 0;
            SecurityLoadKEY(value.c_str(), &success);
            if (success != 1) return "error key not loaded";
            // Set only after a successful load; from then on follow-ups send a random challenge
            // and check the machine's MAC.
            r.keyed = true;
        } else if (verb == "identity") {
            // "did=300" gives 300. Without a "=", npos + 1 wraps to 0 and the whole word is read
            // as the number.
            r.did = static_cast<std::uint32_t>(std::stoul(what.substr(what.find('=') + 1)));
        } else if (verb != "registration") {
            return "error usage";
        }
        if (verb != "registration") return std::string("ok");
        // The lock is still held, so the registration fields come from one moment; the read count
        // is a separate atomic.
        return "ok registered=" + std::to_string(r.registered) + " deleted=" + std::to_string(r.deleted) +
               " auth=" + std::to_string(r.rootAuth) + " rootmac=" + r.rootMac +
               " modules=" + std::to_string(r.modules) + " bulk=" + std::to_string(r.bulk) +
               " spscom=" + std::to_string(m_state->keepAlive->Reads()) + " root=" + r.root +
               " controller=" + r.controller;
    }
    if (verb == "root") {
        std::istringstream words(arguments);
        std::string ior;
        words >> ior;
        try {
            return RootCommand(m_state->orb, ior, words);
        } catch (const CORBA::Exception& error) {
            return Failure(error);
        } catch (const std::exception& error) {
            return std::string("error ") + error.what();
        }
    }
    // Leaves only the verbs that act on a controller, named by the reference in the first word.
    if (verb != "sethandler" && verb != "read" && verb != "bulkread" && verb != "write") return {};
    std::istringstream words(arguments);
    std::string ior;
    words >> ior;
    try {
        CORBA::Object_var object = m_state->orb->string_to_object(ior.c_str());
        XARN::EqController_var controller = XARN::EqController::_narrow(object);
        if (CORBA::is_nil(controller)) return "error not an EqController";
        if (verb == "sethandler") {
            // The same handler the follow-up sets, so notifies from either end up in one log.
            controller->setEventHandler(m_state->handlerRef);
            return "ok";
        }
        if (verb == "read") {
            std::string tag;
            words >> tag;
            CORBA::Any_var value;
            controller->read(tag.c_str(), value.out());
            return "ok " + Describe(value.in());
        }
        if (verb == "bulkread") {
            XARN::StatusList_var tags;
            controller->bulkRead(tags.out());
            std::string text = "ok " + std::to_string(tags->length());
            for (CORBA::ULong i = 0; i < tags->length(); ++i)
                text += " " + std::string(tags[i].TagName.in()) + "=" + Describe(tags[i].ParamValue);
            return text;
        }
        std::string tag, kind;
        words >> tag >> kind;
        CORBA::Any value;
        // An unknown kind ends here, before anything is sent to the machine.
        if (!MakeValue(kind, words, value)) return "error unknown kind " + kind;
        controller->write(tag.c_str(), value);
        return "ok";
    } catch (const CORBA::Exception& error) {
        // A refusal by the machine thus becomes the command's answer, for example "error
        // GeneralException 4" for error number 4.
        return Failure(error);
    } catch (const std::exception& error) {
        return std::string("error ") + error.what();
    }
}

}  // namespace sim::central
