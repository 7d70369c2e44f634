#pragma once
// The simulated banknote recycler behind the stand-in control library: an
// escrow, a cash box, the denominations, the statuses and the firmware. Every
// command completes through the callbacks given to bnr_Open, on a thread of
// its own, as the command's completion mode says.
//
// Control commands (one a line, answered "ok ..." or "error ..."):
//   note <hundredths>              a note is put in (taken by the pending or the next bnr_CashIn)
//   box in|out                     the cash box module's state
//   device <status> <at8> <at16>   device status record
//   system <status> <at4> <at32>   system status record
//   config <cashBoxType>           system configuration
//   transaction <open> <operation> transaction status record
//   denoms <hundredths>...         the denomination list
//   denomcount <n>                 entries the list claims (may exceed 61)
//   ident <text>                   module identification text
//   version <a> <b> <c>            firmware package version
//   fail|pass <function>           the function refuses (returns an error) or works again
//   mode <function> <mode>         completion of the function: normal, never, late (held until
//                                  "release"), twice, null (no data), early (before the call
//                                  returns), result=<n>
//   release                        delivers the held completions
//   offline 0|1                    every call fails while offline
//   calls                          the recorded calls, separated by '|'
//   clearcalls                     forgets them
//   escrow                         the escrowed amount in hundredths
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rororoduz/include/bna6/BnrCtlW32.h"

namespace sim {

class SimRecycler {
public:
    // One per process by nature: the vendor library's functions carry no device to choose.
    static SimRecycler& Instance();

    SimRecycler();
    ~SimRecycler();
    SimRecycler(const SimRecycler&) = delete;
    SimRecycler& operator=(const SimRecycler&) = delete;

    std::int32_t Open(bnr::OperationCompleteFn complete, bnr::StatusOccuredFn status, bnr::IntermediateOccuredFn);
    std::int32_t SetDateTime(std::int64_t seconds);
    std::int32_t QueryDenominations(bnr::DenominationList* list);
    std::int32_t UpdateDenominations(const bnr::DenominationList* list);
    std::int32_t GetSystemConfiguration(bnr::SystemConfiguration* config);
    std::int32_t SetSystemConfiguration(const bnr::SystemConfiguration* config);
    std::int32_t GetTransactionStatus(bnr::TransactionStatus* status);
    std::int32_t CashInStart();
    std::int32_t CashIn(std::int32_t a, std::int32_t b);
    std::int32_t CashInEnd();
    std::int32_t CashInRollback();
    std::int32_t Cancel();
    std::int32_t Retract();
    std::int32_t Reset();
    std::int32_t GetStatus(bnr::DeviceStatus* status);
    std::int32_t GetSystemStatus(bnr::SystemStatus* status);
    std::int32_t QueryCashUnit(bnr::CashUnit* unit);
    std::int32_t GetModules(bnr::ModuleList* modules);
    std::int32_t GetFirmwarePackageVersion(bnr::FirmwarePackageVersion* version, std::uint32_t* extra);
    std::int32_t ModuleGetStatus(std::uint32_t moduleId, bnr::ModuleStatus* status);
    std::int32_t ModuleGetIdentification(std::uint32_t moduleId, bnr::ModuleIdentification* identification);
    std::int32_t ModuleUpdateFirmware(std::uint32_t moduleId, const char* path);

    // One control command line; the answer line.
    std::string Control(const std::string& command);

private:
    // One callback to make.
    struct Callback {
        bool status = false;    // status callback, else completion
        std::int32_t code = 0;  // operation id or status
        std::int32_t result = 0;
        std::vector<std::uint8_t> data;  // empty: no data
        std::int32_t id = 0;             // identification of the call, the same in a doubled callback
    };
    using Delivery = std::vector<Callback>;
    struct Worker {
        std::thread thread;
        std::shared_ptr<bool> done;
    };

    // Records the call; false (and nothing else happens) when it must fail.
    bool Enter(const std::string& function, const std::string& arguments = {});
    // Hands the callbacks over as the function's mode says. Called with the lock held; unlocks it.
    void Deliver(const std::string& function, Delivery delivery, std::unique_lock<std::mutex>& lock);
    void Run(const Delivery& delivery);
    void Spawn(Delivery delivery);
    Callback CashInCompletion(std::uint32_t amount) const;
    std::uint32_t EscrowAmount() const;

    mutable std::mutex m_mutex;
    std::mutex m_workersMutex;
    std::list<Worker> m_workers;
    bnr::OperationCompleteFn m_complete = nullptr;
    bnr::StatusOccuredFn m_status = nullptr;
    std::int32_t m_nextId = 1;

    bool m_offline = false;
    std::set<std::string> m_refused;
    std::map<std::string, std::string> m_modes;
    std::vector<Delivery> m_held;
    std::vector<std::string> m_calls;

    std::vector<std::uint32_t> m_denominations{100, 500, 1000, 2000, 5000, 10000};
    std::int64_t m_denominationCount = -1;  // -1: the list's own size
    std::vector<std::uint32_t> m_pendingNotes;
    bool m_cashInPending = false;
    std::vector<std::uint32_t> m_escrow;
    std::map<std::uint32_t, std::uint32_t> m_box;
    bnr::TransactionStatus m_transaction{};
    bnr::DeviceStatus m_device{};
    bnr::SystemStatus m_system{};
    std::int32_t m_cashBoxType = bnr::kCashBoxTypeSmart;
    std::int32_t m_cashBoxState = bnr::kCashBoxInPlace;
    std::string m_identification = "0012AB34567";
    std::uint32_t m_version[3] = {1, 2, 3};
};

}  // namespace sim
