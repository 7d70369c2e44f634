// Slot order of every contract interface. A driver library and a host built
// apart agree only on slot numbers, so each table below is written from the
// interfaces' own slot lists, not from the headers: each slot is called
// through the vtable of a recorder object, which notes the name it got.
//
// "~" stands for the destructor. This compiler gives it two entries (complete
// and deleting destructor); a class that declares none gets them after its
// own operations, before those of a class derived from it. "" is a slot the
// lists leave unnamed: some operation must answer there.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "Services/Inta/CardDispenserRecords.h"
#include "Services/Inta/CashPayloads.h"
#include "Services/Inta/IAutoEvent.h"
#include "Services/Inta/ICmdAcceptor.h"
#include "Services/Inta/ICmdAddValue.h"
#include "Services/Inta/ICmdAgent.h"
#include "Services/Inta/ICmdAirConditionning.h"
#include "Services/Inta/ICmdBoxSecurity.h"
#include "Services/Inta/ICmdCardDispenser.h"
#include "Services/Inta/ICmdCardReceiver.h"
#include "Services/Inta/ICmdCreditCard.h"
#include "Services/Inta/ICmdDisplay.h"
#include "Services/Inta/ICmdHopper.h"
#include "Services/Inta/ICmdIndicator.h"
#include "Services/Inta/ICmdLedBoard.h"
#include "Services/Inta/ICmdPeripheral.h"
#include "Services/Inta/ICmdPowerSupply.h"
#include "Services/Inta/ICmdPrinter.h"
#include "Services/Inta/ICmdReaderWriter.h"
#include "Services/Inta/IDataManager.h"
#include "Services/Inta/IDMAlarm.h"
#include "Services/Inta/IDMConfig.h"
#include "Services/Inta/IDMLog.h"
#include "Services/Inta/IDMVariable.h"
#include "Services/Inta/IReturnEvent.h"
#include "Services/Inta/TirovandRecords.h"

namespace {

using Names = std::vector<std::string>;

// The name the last slot call reached.
std::string g_hit;

// Every recorder derives from this. The deleting destructor's entry is called
// on an object placed in a buffer, so deleting frees nothing.
struct Recorder {
    // Declaring the copy constructor suppresses the implicit default one, so it is asked for here.
    // Copies are barred, since destroying one would write "~" into g_hit at a moment the test does
    // not expect.
    Recorder() = default;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    // Runs as a base of the recorder under both destructor entries. That is how a destructor slot
    // gets its name although no SLOT line stands for it.
    ~Recorder() { g_hit = "~"; }
    // The deleting entry looks for operator delete in the class being destroyed and finds this one
    // by inheritance. The global one would be handed an address on the stack.
    static void operator delete(void*) {}

    // Common body of the SLOT functions: notes the name, then answers the zero value of the return
    // type, such as 0, false or a null pointer.
    template <class R>
    static R Hit(const char* name) {
        g_hit = name;
        // A void operation such as ClearAlarmRefundFailed has nothing to give back, so the return
        // is compiled for the other types alone.
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

// `name` is the function's name and, through #name, the text compared with the tables, so the two
// cannot drift apart. `params` comes in its own parentheses because its commas would otherwise
// split the macro's arguments. `override` refuses a signature the interface does not have. The
// order of the SLOT lines in a struct has no effect on slot numbers, which the interface fixes.
#define SLOT(ret, name, params) \
    ret name params override { return Recorder::Hit<ret>(#name); }

// Calls one slot of the interface part `part` with zero arguments (the
// recorder reads none of them) and answers the name it reached.
template <class Part>
std::string CallSlot(Part* part, std::size_t slot) {
    using Entry = std::uint64_t (*)(void*, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t);
    // The interface part starts with the pointer to its table, so reading one pointer at `part`
    // yields the table, and vtable[0] is the first slot.
    void* const* vtable = *reinterpret_cast<void* const* const*>(part);
    // Clearing first keeps the name of an earlier call from passing for this one; a slot that
    // reaches no recorder leaves an empty string.
    g_hit.clear();
    // `part` is passed as the object, not the whole recorder: the table belongs to that part, and
    // its entries make any shift to the full object themselves. The result is dropped, so one
    // function type does for void, bool and pointer returns as well.
    reinterpret_cast<Entry>(vtable[slot])(part, 0, 0, 0, 0, 0);
    return g_hit;
}

// Each "~" of the table stands for two entries.
Names Entries(const Names& table) {
    // {"~", "Start"} becomes "~", "~", "Start": slots 0 and 1 are the destructor and Start is slot
    // 2. The index in a table equals the slot number as long as no "~" stands before it.
    Names entries;
    for (const std::string& name : table) {
        entries.push_back(name);
        if (name == "~") entries.push_back(name);
    }
    return entries;
}

// Calls every slot of `Part` in a fresh `Rec` and compares with the table.
template <class Rec, class Part>
void ExpectSlots(const Names& table) {
    // The length of the table decides how many slots are called, so an operation added at the end
    // of an interface is checked once its name is added to the table too.
    const Names expected = Entries(table);
    for (std::size_t slot = 0; slot < expected.size(); ++slot) {
        // A new object for each slot, as a destructor slot ends the life of the one it is called
        // on. alignas is needed because a plain byte array does not promise the alignment of an
        // object that holds pointers.
        alignas(Rec) unsigned char storage[sizeof(Rec)];
        Rec* rec = new (storage) Rec;
        // The cast picks the part whose table is read. One recorder holds several: a
        // PeripheralSlots gives one table as ICmdExecute and another as ICmdTest.
        const std::string got = CallSlot(static_cast<Part*>(rec), slot);
        // After a destructor slot the object is already gone and must not be destroyed twice. In
        // the other cases placement new leaves the destructor call to this line. It sets g_hit to
        // "~", but `got` is a copy taken before.
        if (got != "~") rec->~Rec();
        // An unnamed slot accepts the name of an operation, such as AirConditionningReserved1, but
        // neither silence nor a destructor, which would point to shifted slots.
        if (expected[slot].empty()) {
            EXPECT_TRUE(!got.empty() && got != "~") << "slot " << slot << " answered '" << got << "'";
        } else {
            // EXPECT and not ASSERT, so the loop goes on and one run lists the wrong slots
            // together; an operation put in too early shows as a row of failures from its slot
            // onwards.
            EXPECT_EQ(got, expected[slot]) << "slot " << slot;
        }
    }
}

// ---- ICmdPeripheral and its four parts ---------------------------------------

struct PeripheralSlots : virtual ICmdPeripheral, Recorder {
    // ICmdPeripheral is a virtual base, so that a device interface deriving from it virtually as
    // well shares one copy with this struct. The device recorders below then take the peripheral
    // operations from here and add their own. One override serves all bases that declare the same
    // signature, as with Start and Stop.
    SLOT(std::uint32_t, Start, (IReturnEvent*, IAutoEvent*))
    SLOT(std::uint32_t, Stop, ())
    SLOT(std::uint32_t, ResetCounters, (std::vector<std::string>))
    SLOT(std::uint32_t, ExecuteReserved, (std::uint32_t))
    SLOT(std::uint32_t, ReloadConfigParameters, ())
    SLOT(std::uint32_t, ReloadConfigParameter, (std::uint32_t))
    SLOT(std::uint32_t, LoadFile, (std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t))
    SLOT(std::uint32_t, CommandReserved, ())
    SLOT(std::uint32_t, Lock, (std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t))
    SLOT(std::uint32_t, Unlock, (std::uint32_t, std::uint32_t))
    SLOT(std::uint32_t, GetSimulationMode, (bool*))
    SLOT(std::uint32_t, SetSimulationMode, (bool))
    SLOT(std::uint32_t, TestFunction, (std::uint32_t, std::uint32_t, std::uint32_t))
    SLOT(std::uint32_t, AutoTest, ())
    SLOT(std::uint32_t, GetTestCount, (std::uint32_t*))
    SLOT(std::uint32_t, CheckTestIndex, (std::uint32_t, std::uint32_t))
    SLOT(std::uint32_t, TestFunctionRecord, (std::uint32_t, const void*, std::uint32_t))
    SLOT(std::uint32_t, GetPeripheralName, (std::string*))
    SLOT(std::uint32_t, GetPackageName, (std::string*))
    SLOT(std::uint32_t, GetComponentName, (std::string*))
    SLOT(std::uint32_t, GetVersions, (std::vector<std::string>*))
    SLOT(std::uint32_t, GetInterfaceVersion, (std::string*))
};

// One recorder type is viewed through five base types. Their tables have "~" first, so the first
// operation is slot 2 in each: Start for ICmdExecute, GetSimulationMode for ICmdSimulation,
// TestFunction for ICmdTest.
TEST(IntaSlotOrder, PeripheralPartsFollowTheirTables) {
    // The operations ICmdPeripheral declares follow ICmdExecute's own.
    ExpectSlots<PeripheralSlots, ICmdExecute>({"~", "Start", "Stop", "ResetCounters", "ExecuteReserved",
                                               "ReloadConfigParameters", "ReloadConfigParameter", "LoadFile",
                                               "CommandReserved", "Lock", "Unlock"});
    // Opens like the ICmdExecute table, with the destructor at 0 and 1, Start at 2 and Stop at 3,
    // so these numbers agree whichever of the two pointers a caller holds.
    ExpectSlots<PeripheralSlots, ICmdPeripheral>({"~", "Start", "Stop"});
    ExpectSlots<PeripheralSlots, ICmdSimulation>({"~", "GetSimulationMode", "SetSimulationMode"});
    // TestFunctionRecord is ours, after the four listed operations.
    ExpectSlots<PeripheralSlots, ICmdTest>(
        {"~", "TestFunction", "AutoTest", "GetTestCount", "CheckTestIndex", "TestFunctionRecord"});
    // Slots 2 to 6. The numbering starts afresh in each part, so GetPeripheralName has the same
    // number here as Start in ICmdExecute.
    ExpectSlots<PeripheralSlots, ICmdIdentification>(
        {"~", "GetPeripheralName", "GetPackageName", "GetComponentName", "GetVersions", "GetInterfaceVersion"});
}

// ---- The agent ---------------------------------------------------------------

struct AgentSlots : ICmdAgent, Recorder {
    // The agent is no peripheral, so its recorder has Recorder as a direct base. The bodies look
    // at neither the strings taken by value nor the vectors behind the pointers, which is why
    // zeros will do for both.
    SLOT(std::uint32_t, Initialise, (IDataManager*))
    SLOT(std::uint32_t, StopAgent, ())
    SLOT(std::uint32_t, CreateInstance, (std::string, std::vector<ICmdPeripheral*>*, std::vector<std::uint32_t>*))
    SLOT(std::uint32_t, DeleteInstance, (std::string))
    SLOT(std::uint32_t, GetAgentName, (std::string*))
    SLOT(std::uint32_t, GetBlockName, (std::string*))
    SLOT(std::uint32_t, GetSupportedTypes, (std::uint32_t*))
    SLOT(std::uint32_t, ListInstances, (std::vector<IntaInstanceRecord>*))
    SLOT(std::uint32_t, ListInstancePeripherals,
         (std::vector<std::vector<ICmdPeripheral*>>*, std::vector<std::vector<std::uint32_t>>*))
    SLOT(std::uint32_t, GetInstanceCount, (std::uint32_t*))
};

TEST(IntaSlotOrder, AgentFollowsItsTable) {
    // The destructor takes 0 and 1, then ten operations follow: Initialise is slot 2,
    // CreateInstance 4 and GetInstanceCount 11.
    ExpectSlots<AgentSlots, ICmdAgent>({"~", "Initialise", "StopAgent", "CreateInstance", "DeleteInstance",
                                        "GetAgentName", "GetBlockName", "GetSupportedTypes", "ListInstances",
                                        "ListInstancePeripherals", "GetInstanceCount"});
}

// ---- The cash library's interfaces -------------------------------------------

struct IndicatorSlots : ICmdIndicator, PeripheralSlots {
    // The peripheral operations come from PeripheralSlots, so the indicator's own three are all
    // that is left to write.
    SLOT(std::uint32_t, StartSoundSignal, (std::int32_t, std::int32_t, std::int32_t))
    SLOT(std::uint32_t, StopSignal, (std::int32_t))
    SLOT(std::uint32_t, StartDIOSignal, (std::uint32_t, std::uint32_t))
};

// This struct does not derive from IndicatorSlots, so the three indicator operations are written
// again before the seven of the box.
struct BoxSecuritySlots : ICmdBoxSecurity, PeripheralSlots {
    SLOT(std::uint32_t, StartSoundSignal, (std::int32_t, std::int32_t, std::int32_t))
    SLOT(std::uint32_t, StopSignal, (std::int32_t))
    SLOT(std::uint32_t, StartDIOSignal, (std::uint32_t, std::uint32_t))
    SLOT(std::uint32_t, AcceptOpenning, (std::uint32_t))
    SLOT(std::uint32_t, DenyOpenning, (std::uint32_t))
    SLOT(std::uint32_t, GetDoorsStatus, ())
    SLOT(std::uint32_t, SetMaintenanceMode, (bool))
    SLOT(std::uint32_t, SendIntrusionState, ())
    SLOT(std::uint32_t, SwitchScreen, (std::uint32_t))
    SLOT(std::uint32_t, StartCountIntrusion, ())
};

// Three operations at slots 0 to 2, then the destructor at 3 and 4. Kept as a constant because the
// box-security test uses it both as the start of a longer table and on its own.
const Names kIndicator = {"StartSoundSignal", "StopSignal", "StartDIOSignal", "~"};

TEST(IntaSlotOrder, IndicatorAndBoxSecurityFollowTheirTables) {
    ExpectSlots<IndicatorSlots, ICmdIndicator>(kIndicator);
    // Built on a copy because the box operations carry on the indicator's table. The destructor
    // therefore stays in the middle, at 3 and 4, with AcceptOpenning at slot 5 and
    // StartCountIntrusion at 11; moving "~" to the end would expect AcceptOpenning at 3.
    Names boxSecurity = kIndicator;
    for (const char* name : {"AcceptOpenning", "DenyOpenning", "GetDoorsStatus", "SetMaintenanceMode",
                             "SendIntrusionState", "SwitchScreen", "StartCountIntrusion"}) {
        boxSecurity.push_back(name);
    }
    ExpectSlots<BoxSecuritySlots, ICmdBoxSecurity>(boxSecurity);
    // The indicator part of the box-security object is the same table.
    ExpectSlots<BoxSecuritySlots, ICmdIndicator>(kIndicator);
}

// Returns void, bool and byte pointers beside the usual result code; Hit turns these into nothing,
// false and null. CallSlot ignores what comes back, so the mixture does not touch the comparison
// of names.
struct AcceptorSlots : ICmdAcceptor, PeripheralSlots {
    SLOT(std::uint32_t, BNA_Maint_Reset, ())
    SLOT(std::uint32_t, BNA_Maint_CashInStart, ())
    SLOT(std::uint32_t, BNA_Maint_CashInEnd, ())
    SLOT(std::uint32_t, BNA_Maint_CashIn, ())
    SLOT(std::uint32_t, BNA_Maint_Cancel, ())
    SLOT(std::uint32_t, BNA_Maint_Retract, ())
    SLOT(std::uint32_t, BNA_Maint_CashInRollback, ())
    SLOT(std::uint32_t, BNA_Initializing, ())
    SLOT(std::uint32_t, BNA_GetVersion, ())
    SLOT(std::uint32_t, BillDisp_Maint_Dispense, (std::uint32_t))
    SLOT(std::uint32_t, BillDisp_Maint_Reset, ())
    SLOT(std::uint32_t, BillDisp_GetVersion, ())
    SLOT(std::uint32_t, DIO_GetVersion, ())
    SLOT(std::uint32_t, TagController_GetVersion, ())
    SLOT(std::uint32_t, Initialization, ())
    SLOT(std::uint32_t, AcceptExtraction, ())
    SLOT(std::uint32_t, AcceptPayment, (std::uint32_t, std::uint32_t, std::uint32_t))
    SLOT(std::uint32_t, QrCodePaymentDone, (std::uint32_t))
    SLOT(std::uint32_t, DenyExtraction, ())
    SLOT(std::uint32_t, DenyPayment, (std::uint32_t, std::uint32_t))
    SLOT(std::uint32_t, Encash, ())
    SLOT(std::uint32_t, PayBack, ())
    SLOT(std::uint32_t, Refund, (std::uint32_t))
    SLOT(std::uint32_t, SuperviseHoppers, (bool))
    SLOT(std::uint32_t, ResetMaintenanceCounters, (std::string))
    SLOT(std::uint32_t, GetElementState, ())
    SLOT(std::uint32_t, SetMaintenanceMode, (bool))
    SLOT(void, ClearAlarmRefundFailed, ())
    SLOT(std::uint32_t, IsMoneyReturnPossible, (std::uint32_t, bool*))
    SLOT(std::uint32_t, updateGlobalAmountCounter, ())
    SLOT(std::uint32_t, CountCoinDrums, ())
    SLOT(std::uint32_t, DrumsFilling, ())
    SLOT(std::uint32_t, StopDrumsFilling, ())
    SLOT(std::uint32_t, ReservedOperation, (std::uint32_t))
    SLOT(std::uint32_t, GetPaymentMeans, (std::uint32_t))
    SLOT(void, AcceptorAutoTest, (std::uint32_t))
    SLOT(std::uint32_t, GetPeripheralModuleStatus, (std::uint32_t))
    SLOT(std::uint32_t, TestCoinAcceptor, ())
    SLOT(std::uint32_t, OpenCoinAcceptor, ())
    SLOT(std::uint32_t, TestBNAcceptor, ())
    SLOT(std::uint32_t, MaintenanceCloseEscrow, (bool))
    SLOT(std::uint32_t, MaintenanceCloseAcceptor, ())
    SLOT(std::uint32_t, MoneyatOutlet, (bool))
    SLOT(std::uint32_t, Intake, ())
    SLOT(std::uint32_t, ResetRecycler, (bool, bool))
    SLOT(std::uint32_t, GetRororoduzHopperIDs, (std::uint32_t(*)[10]))
    SLOT(std::uint32_t, GetRororoduzHopperID, (std::uint32_t, std::uint32_t*))
    SLOT(std::uint32_t, TestDioFunction, (std::uint32_t, bool))
    SLOT(bool, GetPassengerDetection, ())
    SLOT(void, GetDioInputs, (std::uint8_t(*)[8]))
    SLOT(void, SetDioOutputFlag, (bool))
    SLOT(void, UpdateFakeAlarm, (std::string, bool))
    SLOT(std::uint32_t, SingleFuncReInit, ())
    SLOT(std::uint32_t, SingleFuncCloseEscrow, ())
    SLOT(std::uint32_t, SingleFuncPayBack, ())
    SLOT(std::uint32_t, SingleFuncEnCash, (std::uint32_t))
    SLOT(std::uint32_t, SingleFuncGetVersionNumber, ())
    SLOT(const std::uint8_t*, GetVersionAllBna, ())
    SLOT(const std::uint8_t*, GetVersionAllBillDisp, ())
    SLOT(const std::uint8_t*, GetVersionAllChs, ())
    SLOT(std::uint32_t, UpdateBNRFrmw, (const char*))
    SLOT(std::uint32_t, PrepareRefund, (std::uint32_t))
    SLOT(std::uint32_t, ReleaseRefundMoney, ())
    SLOT(std::uint32_t, CHSTxnFinish, ())
    SLOT(std::uint32_t, SendFirmwareDownload, (const void*))
    SLOT(std::uint32_t, SendGetVersionAll, ())
    SLOT(void, SetDisablePolling, (bool))
    SLOT(std::uint32_t, SettleStartEscrow, (bool))
};

// Holds 68 operations at slots 0 to 67 and the destructor at 68 and 69. Some marks for finding a
// place: Initialization is 14, ReservedOperation 33, ResetRecycler 44 and SettleStartEscrow 67.
// ReservedOperation has its name in the table, so it is compared exactly, unlike an unnamed slot.
TEST(IntaSlotOrder, AcceptorFollowsItsTable) {
    // Slots 57 to 59 in the order of the acceptor's own table.
    ExpectSlots<AcceptorSlots, ICmdAcceptor>({
        "BNA_Maint_Reset",
        "BNA_Maint_CashInStart",
        "BNA_Maint_CashInEnd",
        "BNA_Maint_CashIn",
        "BNA_Maint_Cancel",
        "BNA_Maint_Retract",
        "BNA_Maint_CashInRollback",
        "BNA_Initializing",
        "BNA_GetVersion",
        "BillDisp_Maint_Dispense",
        "BillDisp_Maint_Reset",
        "BillDisp_GetVersion",
        "DIO_GetVersion",
        "TagController_GetVersion",
        "Initialization",
        "AcceptExtraction",
        "AcceptPayment",
        "QrCodePaymentDone",
        "DenyExtraction",
        "DenyPayment",
        "Encash",
        "PayBack",
        "Refund",
        "SuperviseHoppers",
        "ResetMaintenanceCounters",
        "GetElementState",
        "SetMaintenanceMode",
        "ClearAlarmRefundFailed",
        "IsMoneyReturnPossible",
        "updateGlobalAmountCounter",
        "CountCoinDrums",
        "DrumsFilling",
        "StopDrumsFilling",
        "ReservedOperation",
        "GetPaymentMeans",
        "AcceptorAutoTest",
        "GetPeripheralModuleStatus",
        "TestCoinAcceptor",
        "OpenCoinAcceptor",
        "TestBNAcceptor",
        "MaintenanceCloseEscrow",
        "MaintenanceCloseAcceptor",
        "MoneyatOutlet",
        "Intake",
        "ResetRecycler",
        "GetRororoduzHopperIDs",
        "GetRororoduzHopperID",
        "TestDioFunction",
        "GetPassengerDetection",
        "GetDioInputs",
        "SetDioOutputFlag",
        "UpdateFakeAlarm",
        "SingleFuncReInit",
        "SingleFuncCloseEscrow",
        "SingleFuncPayBack",
        "SingleFuncEnCash",
        "SingleFuncGetVersionNumber",
        "GetVersionAllBna",
        "GetVersionAllBillDisp",
        "GetVersionAllChs",
        "UpdateBNRFrmw",
        "PrepareRefund",
        "ReleaseRefundMoney",
        "CHSTxnFinish",
        "SendFirmwareDownload",
        "SendGetVersionAll",
        "SetDisablePolling",
        "SettleStartEscrow",
        "~",
    });
}

// AcceptExtraction and DenyExtraction are slots 1 and 2 here but 15 and 18 in the acceptor. A slot
// number has a meaning only together with its interface, which is why each interface gets a
// recorder and a table of its own.
struct HopperSlots : ICmdHopper, PeripheralSlots {
    SLOT(std::uint32_t, DistributeItem, (std::uint32_t))
    SLOT(std::uint32_t, AcceptExtraction, ())
    SLOT(std::uint32_t, DenyExtraction, ())
    SLOT(std::uint32_t, PutIntoService, (std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t))
    SLOT(std::uint32_t, MoveIntoBox, (std::uint32_t, std::uint32_t))
    SLOT(std::uint32_t, Dump, (std::uint32_t, std::uint32_t))
    SLOT(std::uint32_t, ReadTag, ())
    SLOT(std::uint32_t, WriteTag, (const cash::RororoduzTagData*))
    SLOT(std::uint32_t, HopperReserved, (std::uint32_t, std::uint32_t))
    SLOT(std::uint32_t, IsAllowtoDump, (std::uint32_t))
};

TEST(IntaSlotOrder, HopperFollowsItsTable) {
    // Ten operations at slots 0 to 9, the destructor at 10 and 11. HopperReserved at 8 is compared
    // by name because the table gives it one.
    ExpectSlots<HopperSlots, ICmdHopper>({"DistributeItem", "AcceptExtraction", "DenyExtraction", "PutIntoService",
                                          "MoveIntoBox", "Dump", "ReadTag", "WriteTag", "HopperReserved",
                                          "IsAllowtoDump", "~"});
}

// ---- The outside libraries' device interfaces --------------------------------

struct AirConditionningSlots : ICmdAirConditionning, PeripheralSlots {
    // AirConditionningReserved1 answers at a slot the table leaves unnamed. The interface has to
    // keep that slot, or RunVentil and RunHeater would move from 2 and 3 to 1 and 2.
    SLOT(std::uint32_t, GetTemperatureStatus, ())
    SLOT(std::uint32_t, AirConditionningReserved1, ())
    SLOT(std::uint32_t, RunVentil, (std::int32_t))
    SLOT(std::uint32_t, RunHeater, (std::int32_t))
};

// The record pointers arrive as null, since CallSlot passes zeros. The bodies must therefore stay
// free of any access to them.
struct PowerSupplySlots : ICmdPowerSupply, PeripheralSlots {
    SLOT(std::uint32_t, GetStatus, (SPowerRecord*))
    SLOT(std::uint32_t, SwitchOn, (std::int32_t))
    SLOT(std::uint32_t, SwitchOff, (std::int32_t))
    SLOT(std::uint32_t, PowerSupplyReserved, (std::int32_t))
    SLOT(std::uint32_t, GetTestStatus, (SPowerTestRecord*))
    SLOT(std::uint32_t, GetInfo, (SPowerSupplyInfo*))
};

TEST(IntaSlotOrder, ServitudeInterfacesFollowTheirTables) {
    // Slot 1 passes with whatever operation answers there; the destructor is at 4 and 5.
    ExpectSlots<AirConditionningSlots, ICmdAirConditionning>(
        {"GetTemperatureStatus", "", "RunVentil", "RunHeater", "~"});
    // The unnamed slot 3 keeps GetTestStatus at 4 and GetInfo at 5, with the destructor at 6 and
    // 7.
    ExpectSlots<PowerSupplySlots, ICmdPowerSupply>(
        {"GetStatus", "SwitchOn", "SwitchOff", "", "GetTestStatus", "GetInfo", "~"});
}

// The digits in the reserved names are their slot numbers, from ReaderWriterReserved2 to
// ReaderWriterReserved15, which helps to find where a shift begins. SmartIso has five parameters,
// as many as CallSlot passes besides the object.
struct ReaderWriterSlots : ICmdReaderWriter, PeripheralSlots {
    SLOT(std::uint32_t, ReadMfrcSerialNumber, (std::uint32_t*))
    SLOT(std::uint32_t, IsCardPresent, (std::uint8_t*))
    SLOT(std::uint32_t, ReaderWriterReserved2, ())
    SLOT(std::uint32_t, StopDetection, ())
    SLOT(std::uint32_t, ReaderWriterReserved4, ())
    SLOT(std::uint32_t, ReaderWriterReserved5, ())
    SLOT(std::uint32_t, ReaderWriterReserved6, ())
    SLOT(std::uint32_t, ReadBlock, (std::uint8_t*, std::uint32_t))
    SLOT(std::uint32_t, WriteBlock, (const std::uint8_t*, std::uint32_t, std::uint32_t))
    SLOT(std::uint32_t, ReaderWriterReserved9, ())
    SLOT(std::uint32_t, ReaderWriterReserved10, ())
    SLOT(std::uint32_t, StartSupervision, ())
    SLOT(std::uint32_t, StopSupervision, ())
    SLOT(std::uint32_t, SmartIso, (std::uint32_t, std::uint16_t, const std::uint8_t*, std::uint16_t*, std::uint8_t*))
    SLOT(std::uint32_t, ForceCheckCard, ())
    SLOT(std::uint32_t, ReaderWriterReserved15, ())
    SLOT(std::uint32_t, GetTirovandInformation, (void*, void*))
    SLOT(std::uint32_t, TirovandAddValue, (void*, void*))
    SLOT(std::uint32_t, TirovandSignOn, (STirovandSignOnRequest*, STirovandReply*))
    SLOT(std::uint32_t, TirovandCheckOut, (STirovandCheckOutRequest*, STirovandReply*))
    SLOT(std::uint32_t, ReCheckCard, ())
    SLOT(std::uint32_t, GetSamID, ())
    SLOT(std::uint32_t, GetFirmwareVersion, ())
};

TEST(IntaSlotOrder, ReaderWriterFollowsItsTable) {
    // Holds 23 operations, seven of them unnamed: 2, 4, 5, 6, 9, 10 and 15. ReadBlock is slot 7,
    // StartSupervision 11, GetTirovandInformation 16 and GetFirmwareVersion 22; the destructor
    // follows at 23 and 24.
    ExpectSlots<ReaderWriterSlots, ICmdReaderWriter>({"ReadMfrcSerialNumber",
                                                      "IsCardPresent",
                                                      "",
                                                      "StopDetection",
                                                      "",
                                                      "",
                                                      "",
                                                      "ReadBlock",
                                                      "WriteBlock",
                                                      "",
                                                      "",
                                                      "StartSupervision",
                                                      "StopSupervision",
                                                      "SmartIso",
                                                      "ForceCheckCard",
                                                      "",
                                                      "GetTirovandInformation",
                                                      "TirovandAddValue",
                                                      "TirovandSignOn",
                                                      "TirovandCheckOut",
                                                      "ReCheckCard",
                                                      "GetSamID",
                                                      "GetFirmwareVersion",
                                                      "~"});
}

// Here too the digits of a reserved name are its slot number. These functions are needed although
// the table does not name them: an unnamed slot has to be answered by some operation, and the
// recorder can tell that only if it has an override there.
struct PrinterSlots : ICmdPrinter, PeripheralSlots {
    SLOT(std::uint32_t, PrinterReserved0, ())
    SLOT(std::uint32_t, PrinterReserved1, ())
    SLOT(std::uint32_t, GetExtents, (std::int32_t*, std::int32_t*))
    SLOT(std::uint32_t, PrinterReserved3, ())
    SLOT(std::uint32_t, PrinterReserved4, ())
    SLOT(std::uint32_t, SetPaperLength, (std::uint32_t))
    SLOT(std::uint32_t, NewPage, ())
    SLOT(std::uint32_t, PrintPage, (std::int32_t))
    SLOT(std::uint32_t, PrinterReserved8, ())
    SLOT(std::uint32_t, PrinterReserved9, ())
    SLOT(std::uint32_t, PrinterReserved10, ())
    SLOT(std::uint32_t, SetTextFont, (std::string, std::int32_t))
    SLOT(std::uint32_t, PrinterReserved12, ())
    SLOT(std::uint32_t, PrinterReserved13, ())
    SLOT(std::uint32_t, PrinterReserved14, ())
    SLOT(std::uint32_t, PrinterReserved15, ())
    SLOT(std::uint32_t, setLineAttributes, (std::int32_t))
    SLOT(std::uint32_t, PrinterReserved17, ())
    SLOT(std::uint32_t, DrawImage, (std::string, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t))
    SLOT(std::uint32_t, PrinterReserved19, ())
    SLOT(std::uint32_t, PrinterReserved20, ())
    SLOT(std::uint32_t, PrintText, (std::string, std::int32_t, std::int32_t))
    SLOT(std::uint32_t, CalcPrintLine, (std::string, std::int32_t, std::int32_t, SPrintRect*))
    SLOT(std::uint32_t, PrinterReserved23, ())
    SLOT(std::uint32_t, PrinterReserved24, ())
    SLOT(std::uint32_t, GetPrinterState, ())
};

TEST(IntaSlotOrder, PrinterFollowsItsTable) {
    // Ten names among 26 operations: GetExtents is slot 2, SetPaperLength 5, SetTextFont 11,
    // DrawImage 18 and GetPrinterState 25. The empty rows count as much as the names. With one
    // fewer after PrintPage, SetTextFont would be expected at slot 10, where PrinterReserved10
    // answers.
    ExpectSlots<PrinterSlots, ICmdPrinter>({"",
                                            "",
                                            "GetExtents",
                                            "",
                                            "",
                                            "SetPaperLength",
                                            "NewPage",
                                            "PrintPage",
                                            "",
                                            "",
                                            "",
                                            "SetTextFont",
                                            "",
                                            "",
                                            "",
                                            "",
                                            "setLineAttributes",
                                            "",
                                            "DrawImage",
                                            "",
                                            "",
                                            "PrintText",
                                            "CalcPrintLine",
                                            "",
                                            "",
                                            "GetPrinterState",
                                            "~"});
}

// TicketPurchasing takes six parameters, one more than CallSlot passes. That works because the
// recorder's body reads none of them; a SLOT that used its arguments would need a call with the
// real signature.
struct CardDispenserSlots : ICmdCardDispenser, PeripheralSlots {
    SLOT(std::uint32_t, AcceptExtraction, ())
    SLOT(std::uint32_t, DenyExtraction, ())
    SLOT(std::uint32_t, CardDispenserReserved2, ())
    SLOT(std::uint32_t, DistributeMedia, (std::uint32_t, std::uint32_t, std::uint32_t))
    SLOT(std::uint32_t, CardDispenserReserved4, ())
    SLOT(std::uint32_t, PrepareCard, (std::uint32_t))
    SLOT(std::uint32_t, TicketPurchasing,
         (std::uint32_t, std::vector<ICMDREADERWRITER_WRITEBLOCKDATA>*, std::uint32_t, TicketImageRecord*,
          std::uint32_t, std::uint32_t))
    SLOT(std::uint32_t, CardDispenserReserved7, ())
    SLOT(std::uint32_t, CardDispenserReserved8, ())
    SLOT(std::uint32_t, CardDispenserReserved9, ())
    SLOT(std::uint32_t, EjectMedia, ())
    SLOT(std::uint32_t, TrashCard, ())
    SLOT(std::uint32_t, KeepCard, ())
    SLOT(std::uint32_t, DropToCustomer, ())
    SLOT(std::uint32_t, StartTDPolling, ())
    SLOT(std::uint32_t, StopTDPolling, ())
    SLOT(std::uint32_t, CardDispenserReserved16, ())
    SLOT(std::uint32_t, ResetTrashBin, ())
    SLOT(std::uint32_t, RaiseCSCAlarm, ())
    SLOT(std::uint32_t, DumpAll, ())
    SLOT(std::uint32_t, IntaInitialization, ())
    SLOT(std::uint32_t, SendGetVersion, ())
    SLOT(const char*, GetVersionText, ())
    SLOT(std::uint32_t, SendStartFirmwareDownload, (std::string))
};

TEST(IntaSlotOrder, CardDispenserFollowsItsTable) {
    // Holds 24 operations and the destructor at 24 and 25. The unnamed slots are 2, 4, 7, 8, 9 and
    // 16. PrepareCard is slot 5, EjectMedia 10, ResetTrashBin 17 and GetVersionText 22, which
    // answers a text pointer instead of a result code.
    ExpectSlots<CardDispenserSlots, ICmdCardDispenser>({"AcceptExtraction",
                                                        "DenyExtraction",
                                                        "",
                                                        "DistributeMedia",
                                                        "",
                                                        "PrepareCard",
                                                        "TicketPurchasing",
                                                        "",
                                                        "",
                                                        "",
                                                        "EjectMedia",
                                                        "TrashCard",
                                                        "KeepCard",
                                                        "DropToCustomer",
                                                        "StartTDPolling",
                                                        "StopTDPolling",
                                                        "",
                                                        "ResetTrashBin",
                                                        "RaiseCSCAlarm",
                                                        "DumpAll",
                                                        "IntaInitialization",
                                                        "SendGetVersion",
                                                        "GetVersionText",
                                                        "SendStartFirmwareDownload",
                                                        "~"});
}

// ReadMfrcSerialNumber has the signature it has in ICmdReaderWriter, but it is slot 2 here and
// slot 0 there, so a pointer to one interface must not be used as the other.
struct AddValueSlots : ICmdAddValue, PeripheralSlots {
    SLOT(std::uint32_t, AddValue, (const AddValueRequest*))
    SLOT(std::uint32_t, EjectAddValueCard, ())
    SLOT(std::uint32_t, ReadMfrcSerialNumber, (std::uint32_t*))
    SLOT(std::uint32_t, StartPollingAddValue, ())
    SLOT(std::uint32_t, StopPollingAddValue, ())
    SLOT(std::uint32_t, PrintReceiptLines, (const std::vector<std::string>&))
    SLOT(std::uint32_t, PrinterTest, (const std::vector<std::string>&))
    SLOT(std::uint32_t, SetReaderIdentity, (const char*))
    SLOT(std::uint32_t, SetLoaderTestMode, (std::uint8_t))
    SLOT(std::uint32_t, SetDioTestOutput, (std::uint8_t))
};

// The four reserved operations come first and push AbortTransaction to slot 4.
struct CreditCardSlots : ICmdCreditCard, PeripheralSlots {
    SLOT(std::uint32_t, CreditCardReserved0, ())
    SLOT(std::uint32_t, CreditCardReserved1, ())
    SLOT(std::uint32_t, CreditCardReserved2, ())
    SLOT(std::uint32_t, CreditCardReserved3, ())
    SLOT(std::uint32_t, AbortTransaction, ())
    SLOT(std::uint32_t, PrintResult, (std::uint8_t, std::uint16_t))
    SLOT(std::uint32_t, ReprintLastReceipt, ())
    SLOT(std::uint32_t, DisplayWindowCommand, (std::uint8_t))
    SLOT(std::uint32_t, EchoSignals, (std::uint8_t))
    SLOT(std::uint32_t, StartOfBusinessDay, ())
    SLOT(std::uint32_t, EndOfBusinessDay, ())
};

// The six operations have the same signature, so swapping two of them in the interface would still
// compile. It is the names in the table that tell them apart.
struct CardReceiverSlots : ICmdCardReceiver, PeripheralSlots {
    SLOT(std::uint32_t, AcceptReceiveCard, ())
    SLOT(std::uint32_t, DenyReceiveCard, ())
    SLOT(std::uint32_t, ReturnReceiverCard, ())
    SLOT(std::uint32_t, TrashReceiveCard, ())
    SLOT(std::uint32_t, ReInitCardReceiver, ())
    SLOT(std::uint32_t, ResetTrashAR, ())
};

// The list is a vector taken by value. The body does not look into it, so the zero passed in its
// place is not read as a vector.
struct LedBoardSlots : ICmdLedBoard, PeripheralSlots {
    SLOT(std::uint32_t, DisplayLedMessage, (std::uint16_t))
    SLOT(std::uint32_t, DisplayLedMessageList, (std::vector<std::int32_t>, std::int32_t))
};

TEST(IntaSlotOrder, CardAndBoardInterfacesFollowTheirTables) {
    // Ten operations at slots 0 to 9, from AddValue to SetDioTestOutput, and the destructor at 10
    // and 11.
    ExpectSlots<AddValueSlots, ICmdAddValue>(
        {"AddValue", "EjectAddValueCard", "ReadMfrcSerialNumber", "StartPollingAddValue", "StopPollingAddValue",
         "PrintReceiptLines", "PrinterTest", "SetReaderIdentity", "SetLoaderTestMode", "SetDioTestOutput", "~"});
    // At slots 0 to 3 an operation of any name will do; from AbortTransaction at 4 to
    // EndOfBusinessDay at 10 the names are compared. The destructor is at 11 and 12.
    ExpectSlots<CreditCardSlots, ICmdCreditCard>({"", "", "", "", "AbortTransaction", "PrintResult",
                                                  "ReprintLastReceipt", "DisplayWindowCommand", "EchoSignals",
                                                  "StartOfBusinessDay", "EndOfBusinessDay", "~"});
    // Six operations at slots 0 to 5, the destructor at 6 and 7.
    ExpectSlots<CardReceiverSlots, ICmdCardReceiver>({"AcceptReceiveCard", "DenyReceiveCard", "ReturnReceiverCard",
                                                      "TrashReceiveCard", "ReInitCardReceiver", "ResetTrashAR", "~"});
    // With two operations the destructor is already at 2 and 3.
    ExpectSlots<LedBoardSlots, ICmdLedBoard>({"DisplayLedMessage", "DisplayLedMessageList", "~"});
}

// Four operations have names in the table: SetBrightness and the three for scenarios. The other
// sixteen lines answer at the slots before and between them, each carrying its slot number in its
// name.
struct DisplaySlots : ICmdDisplay, PeripheralSlots {
    SLOT(std::uint32_t, DisplayReserved0, ())
    SLOT(std::uint32_t, DisplayReserved1, ())
    SLOT(std::uint32_t, DisplayReserved2, ())
    SLOT(std::uint32_t, DisplayReserved3, ())
    SLOT(std::uint32_t, DisplayReserved4, ())
    SLOT(std::uint32_t, DisplayReserved5, ())
    SLOT(std::uint32_t, SetBrightness, (std::uint8_t, std::uint32_t, std::uint32_t))
    SLOT(std::uint32_t, DisplayReserved7, ())
    SLOT(std::uint32_t, DisplayReserved8, ())
    SLOT(std::uint32_t, DisplayReserved9, ())
    SLOT(std::uint32_t, DisplayReserved10, ())
    SLOT(std::uint32_t, DisplayReserved11, ())
    SLOT(std::uint32_t, DisplayReserved12, ())
    SLOT(std::uint32_t, DisplayReserved13, ())
    SLOT(std::uint32_t, DisplayReserved14, ())
    SLOT(std::uint32_t, DisplayReserved15, ())
    SLOT(std::uint32_t, DisplayReserved16, ())
    SLOT(std::uint32_t, LoadScenario, (std::string))
    SLOT(std::uint32_t, PlayScenario, (std::int32_t))
    SLOT(std::uint32_t, StopScenario, (std::int32_t))
};

TEST(IntaSlotOrder, DisplayFollowsItsTable) {
    // Built by count instead of written out: six empty rows for slots 0 to 5, SetBrightness at 6,
    // ten empty rows for 7 to 16. LoadScenario thus lands at 6 + 1 + 10 = 17, PlayScenario at 18,
    // StopScenario at 19 and the destructor at 20 and 21.
    Names display(6, "");
    display.push_back("SetBrightness");
    display.insert(display.end(), 10, "");
    for (const char* name : {"LoadScenario", "PlayScenario", "StopScenario", "~"}) display.push_back(name);
    ExpectSlots<DisplaySlots, ICmdDisplay>(display);
}

// ---- The host's objects ------------------------------------------------------

struct DataManagerSlots : IDataManager, Recorder {
    // The four getters fill in a pointer of the caller. They are called with null here, and the
    // recorder writes nothing through it.
    SLOT(std::uint32_t, GetDMAlarm, (IDMAlarm**))
    SLOT(std::uint32_t, GetDMConfig, (IDMConfig**))
    SLOT(std::uint32_t, GetDMLog, (IDMLog**))
    SLOT(std::uint32_t, GetDMVariable, (IDMVariable**))
};

using Text = const std::string&;

// SetAlarm and ClearAlarm take the same parameters, so the compiler would accept them in either
// order. The table pins setting to slot 0 and clearing to slot 1.
struct AlarmSlots : IDMAlarm, Recorder {
    SLOT(std::uint32_t, SetAlarm, (Text, Text, Text))
    SLOT(std::uint32_t, ClearAlarm, (Text, Text, Text))
    SLOT(std::uint32_t, GetAlarmState, (Text, Text, Text, std::int32_t*))
};

// Getters at slots 0 to 3 and setters at 4 to 7 go through the same kinds in the same order, so a
// setter is its getter plus 4: GetVarConfigInt is 2 and SetVarConfigInt 6. A new kind put among
// the getters would move all the setters.
struct ConfigSlots : IDMConfig, Recorder {
    SLOT(std::uint32_t, GetVarConfigReserved, (Text, Text, Text, void*))
    SLOT(std::uint32_t, GetVarConfigString, (Text, Text, Text, std::string*))
    SLOT(std::uint32_t, GetVarConfigInt, (Text, Text, Text, std::int32_t*))
    SLOT(std::uint32_t, GetVarConfigBool, (Text, Text, Text, bool*))
    SLOT(std::uint32_t, SetVarConfigReserved, (Text, Text, Text, const void*))
    SLOT(std::uint32_t, SetVarConfigString, (Text, Text, Text, Text))
    SLOT(std::uint32_t, SetVarConfigInt, (Text, Text, Text, std::int32_t))
    SLOT(std::uint32_t, SetVarConfigBool, (Text, Text, Text, bool))
};

// A single operation with seven parameters, the first five alike in type. The table settles its
// slot; the order of the texts is nothing this test can see.
struct LogSlots : IDMLog, Recorder {
    SLOT(std::uint32_t, Log, (Text, Text, Text, Text, Text, const std::int32_t*, const std::int32_t*))
};

// A setter is its getter plus 3: GetVariable is slot 1 and SetVariable 4. IncCounter, DecCounter
// and ResetCounter, at 6 to 8, share one signature, so a swap among them would compile and shows
// up here by name. AddVariables closes the table at 9.
struct VariableSlots : IDMVariable, Recorder {
    SLOT(std::uint32_t, GetVariableText, (Text, Text, Text, std::string*))
    SLOT(std::uint32_t, GetVariable, (Text, Text, Text, std::int32_t*))
    SLOT(std::uint32_t, GetVariableBool, (Text, Text, Text, bool*))
    SLOT(std::uint32_t, SetVariableText, (Text, Text, Text, Text))
    SLOT(std::uint32_t, SetVariable, (Text, Text, Text, std::int32_t))
    SLOT(std::uint32_t, SetVariableBool, (Text, Text, Text, bool))
    SLOT(std::uint32_t, IncCounter, (Text, Text, Text))
    SLOT(std::uint32_t, DecCounter, (Text, Text, Text))
    SLOT(std::uint32_t, ResetCounter, (Text, Text, Text))
    SLOT(std::uint32_t, AddVariables, (Text, Text, const std::vector<VariableDelta>&))
};

// Two interfaces in one object, with a table each. The IReturnEvent part does not start where the
// object starts, so the cast in ExpectSlots and the use of `part` in CallSlot matter here.
struct EventSlots : IAutoEvent, IReturnEvent, Recorder {
    SLOT(std::uint32_t, OnAutoEvent,
         (std::string, std::string, std::string, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
          const void*, std::uint32_t))
    SLOT(std::uint32_t, OnReturnEvent,
         (std::string, std::string, std::string, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
          const void*, std::uint32_t))
};

// No table here has a "~", so the index in the list is the slot number and no destructor entry is
// called. ExpectSlots still destroys the recorder after each call, through the recorder's own
// type.
TEST(IntaSlotOrder, HostObjectsFollowTheirTables) {
    ExpectSlots<DataManagerSlots, IDataManager>({"GetDMAlarm", "GetDMConfig", "GetDMLog", "GetDMVariable"});
    ExpectSlots<AlarmSlots, IDMAlarm>({"SetAlarm", "ClearAlarm", "GetAlarmState"});
    ExpectSlots<ConfigSlots, IDMConfig>({"GetVarConfigReserved", "GetVarConfigString", "GetVarConfigInt",
                                         "GetVarConfigBool", "SetVarConfigReserved", "SetVarConfigString",
                                         "SetVarConfigInt", "SetVarConfigBool"});
    ExpectSlots<LogSlots, IDMLog>({"Log"});
    ExpectSlots<VariableSlots, IDMVariable>({"GetVariableText", "GetVariable", "GetVariableBool", "SetVariableText",
                                             "SetVariable", "SetVariableBool", "IncCounter", "DecCounter",
                                             "ResetCounter", "AddVariables"});
    ExpectSlots<EventSlots, IAutoEvent>({"OnAutoEvent"});
    // Both event operations are slot 0 of their own interface, so this line and the one before
    // would fail if a cast led to the wrong table.
    ExpectSlots<EventSlots, IReturnEvent>({"OnReturnEvent"});
}

}  // namespace
