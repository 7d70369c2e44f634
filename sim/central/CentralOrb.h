#pragma once
// centralsim's ORB: an EventHandler of its own that logs every notify, and the
// central system's calls on a machine's EqController, as control commands:
//   sethandler <controller IOR>           setEventHandler with centralsim's handler
//   read <controller IOR> <tag>           "ok <value>"
//   bulkread <controller IOR>             "ok <count> <tag>=<value> ..."
//   write <controller IOR> <tag> <kind> [values...]
//          kinds: none, ushort N, octets HH..., octetfill COUNT, ushorts N..., tabK N... (K 2 to 10, 80; 1 and 12
//          are arrays the module lacks), string TEXT, long N
//   notifies                              "ok <count> <tag>=<value> ..." of the notifies taken
//   waitnotify N [MS]                     waits (at most MS, default 10000) until N notifies were taken:
//                                         "ok <count>"
//   handler                               "ok <IOR>" of centralsim's EventHandler
//   manager                               "ok <IOR>" of centralsim's RegManager, for presence's ref=
//   script certificate ok|15|17|wrong     the central certificate the RegAgent answers
//   script auth accept|refuse|two|zero    its answer to the machine's challenge: one octet, two, none;
//          |signed|badmac|replay          or AUTH_ACCEPTED and the MAC of 'S', the challenge and the
//                                         central certificate: right, one bit wrong, or the first such
//                                         answer again
//   script key PATH                       loads the signing key; from then on the machine's own
//                                         answers are challenged and their MACs checked
//   script fault create|certificate|auth|register exception|system|drop|delay=MS|none
//                                         that step raises GeneralException or NO_RESOURCES, ends
//                                         centralsim under the call, or answers late
//   identity did=N                        the machine identifier the central certificate names
//   registration                          "ok registered=N deleted=N auth=OCTET rootmac=ok|bad|none
//                                         modules=N bulk=N spscom=N root=IOR controller=IOR": after
//                                         each register the central system checks the machine's
//                                         EqRoot, gets its controller, sets its handler there and
//                                         bulk-reads; spscom counts the periodic reads
//   keepalive MS                          reads SPSCOM on the last controller every MS (0 stops)
//   root <EqRoot IOR> modules|keys|exchange|auth [HH...]|updatekey|station T=TEXT|T#N...|query K
//                                         the central calls on a machine's root
// A value reads "empty", "ushort N", "ushortseq N...", "octetseq HH..." or "other".
// A call that fails answers "error <exception>" ("error GeneralException <error type>").
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim::central {

class CentralOrb {
public:
    // The ORB listens on a loopback TCP port, or only on the Unix socket `unixPath` when given.
    explicit CentralOrb(const std::string& unixPath = {});
    ~CentralOrb();
    // A command of the list above; "" when the verb is not one of them.
    std::string Command(const std::string& verb, const std::string& arguments);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace sim::central
