// The servitude's device commands and the indicator lists by mode.
#include <cstring>

#include "KivCore/Modes.h"
#include "kivtools/CTrace.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ICmdAirConditionning.h"
#include "Services/Inta/ICmdIndicator.h"
#include "Services/Inta/ICmdPowerSupply.h"
#include "Services/servitude/CServitude.h"

namespace {

// Indicators the mode lists drive.
constexpr int kOutOfOrderLight = 0;  // the neon of the traces
// Positions 4 to 8 of a mode's list describe this indicator: duration, icon, blink mode, sound,
// then the flag that runs it.
constexpr int kPictogram = 8;
constexpr int kNicheLamp = 9;
constexpr int kLight3 = 13;
// This light and light 3 take only a signal and a run flag from the list, so their duration and
// sound are fixed in IndicUseMode.
constexpr int kLight4 = 14;

// Position `index` of the list; an absent position counts as 0.
std::int32_t At(const IndicatorModeList& list, std::size_t index) { return index < list.size() ? list[index] : 0; }

}  // namespace

// The device is tested before the started state, so a missing device is what gets traced when both
// fail; either way the result is 7. Success is 0, which lets callers write "if (const int checked
// = ...)" and go on only when nothing was wrong.
int CServitude::CheckStarted(const char* operation, bool haveDevice, const char* deviceText) {
    CTrace& trace = *GetTrace();
    if (!haveDevice) {
        trace.Trace(CTrace::kError, kNotStarted, __FILE__, __LINE__, "In %s(), Can't execute command, %s is NULL ",
                    operation, deviceText);
        return kNotStarted;
    }
    if (!IsStarted()) {
        trace.Trace(CTrace::kError, kNotStarted, __FILE__, __LINE__, "In %s(), Component not yet started !", operation);
        return kNotStarted;
    }
    return kDone;
}

// An index out of range and a slot with no device both come back as null, so callers need one test
// for the two: 25 and -1 give null without touching the array.
ICmdIndicator* CServitude::Indicator(int indicator) const {
    return indicator >= 0 && indicator < kIndicatorCount ? m_pIndicator[indicator].load() : nullptr;
}

// Turns the null of Indicator() into result 7. It has to run before the pointer is used, because
// the commands call the device without a further test.
int CServitude::CheckIndicator(const char* operation, int indicator) {
    return CheckStarted(operation, Indicator(indicator) != nullptr, "m_pIndicator[indicator]");
}

int CServitude::AirCondGetTemperatureStatus() {
    // The atomic pointer is read once into a local, so the check and every retry use the same
    // device even if the member changes in between. The other commands of the air conditioning and
    // the power supply do the same.
    ICmdAirConditionning* device = m_pAirConditioning;
    if (const int checked = CheckStarted("AirCondGetTemperatureStatus", device, "m_pAirConditioning")) return checked;
    // A result of 0 means the library took the command; the outcome itself arrives later as
    // completion 901. A busy device is asked at most 31 times, counting the first call.
    return Code(ToServiceResult(CallWhileBusy([device] { return device->GetTemperatureStatus(); }, kCommandCalls),
                                "AirCond - GetTemperatureStatus"));
}

int CServitude::AirCondRunHeater(std::int32_t value) {
    ICmdAirConditionning* device = m_pAirConditioning;
    if (const int checked = CheckStarted("AirCondRunHeater", device, "m_pAirConditioning")) return checked;
    return Code(ToServiceResult(CallWhileBusy([device, value] { return device->RunHeater(value); }, kCommandCalls),
                                "AirCond - RunHeater"));
}

int CServitude::AirCondRunVentil(std::int32_t value) {
    ICmdAirConditionning* device = m_pAirConditioning;
    if (const int checked = CheckStarted("AirCondRunVentil", device, "m_pAirConditioning")) return checked;
    return Code(ToServiceResult(CallWhileBusy([device, value] { return device->RunVentil(value); }, kCommandCalls),
                                "AirCond - RunVentil"));
}

int CServitude::IndicStartSoundSignal(int indicator, std::int32_t duration, std::int32_t signal, std::int32_t sound) {
    if (const int checked = CheckIndicator("IndicStartSoundSignal", indicator)) return checked;
    ICmdIndicator* device = Indicator(indicator);
    return Code(
        ToServiceResult(CallWhileBusy([=] { return device->StartSoundSignal(duration, signal, sound); }, kCommandCalls),
                        "Indic - StartSoundSignal"));
}

// The signal's parameters are unnamed because nothing is sent. Once the indicator is found and the
// service is started, the call reports success.
int CServitude::IndicStartSignalPicto(int indicator, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    if (const int checked = CheckIndicator("IndicStartSignalPicto", indicator)) return checked;
    return Code(ToServiceResult(INTA_RESULT_OK, "Indic - IndicStartSignalPicto"));
}

int CServitude::IndicStopSignal(int indicator) {
    if (const int checked = CheckIndicator("IndicStopSignal", indicator)) return checked;
    return Code(ToServiceResult(INTA_RESULT_OK, "Indic - StopSoundSignal"));
}

int CServitude::PowSupSwitchOn(std::int32_t value) {
    ICmdPowerSupply* device = m_pPowerSupply;
    if (const int checked = CheckStarted("PowSupSwitchOn", device, "m_pPowerSupply")) return checked;
    return Code(ToServiceResult(CallWhileBusy([device, value] { return device->SwitchOn(value); }, kCommandCalls),
                                "PowSup - SwitchOn"));
}

int CServitude::PowSupSwitchOff(std::int32_t value) {
    ICmdPowerSupply* device = m_pPowerSupply;
    if (const int checked = CheckStarted("PowSupSwitchOff", device, "m_pPowerSupply")) return checked;
    return Code(ToServiceResult(CallWhileBusy([device, value] { return device->SwitchOff(value); }, kCommandCalls),
                                "PowSup - SwitchOff"));
}

// Reads into a local record and copies it out only on success, so a failed read leaves the
// caller's record as it was. Like the other reads here, it calls the library once, without busy
// retries.
int CServitude::PowSupGetStatus(SPowerRecord& record) {
    ICmdPowerSupply* device = m_pPowerSupply;
    if (const int checked = CheckStarted("PowSupGetStatus", device, "m_pPowerSupply")) return checked;
    SPowerRecord read;
    const int result = Code(ToServiceResult(device->GetStatus(&read), "PowSup - GetStatus"));
    if (result == kDone) record = read;
    return result;
}

int CServitude::PowSupGetTestStatus(SPowerTestRecord& record) {
    ICmdPowerSupply* device = m_pPowerSupply;
    if (const int checked = CheckStarted("PowSupGetTestStatus", device, "m_pPowerSupply")) return checked;
    // Starts from the caller's values instead of a fresh record, so fields the library leaves
    // alone keep them after the copy back.
    SPowerTestRecord read = record;
    const int result = Code(ToServiceResult(device->GetTestStatus(&read), "PowSup - GetStatus"));
    if (result == kDone) record = read;
    return result;
}

int CServitude::PowSupGetInfo(SPowerSupplyInfo* info) {
    ICmdPowerSupply* device = m_pPowerSupply;
    if (const int checked = CheckStarted("PowSupGetInfo", device, "m_pPowerSupply")) return checked;
    return Code(ToServiceResult(device->GetInfo(info), "PowSup - GetStatus"));
}

int CServitude::PowSupReserved(std::int32_t value) {
    ICmdPowerSupply* device = m_pPowerSupply;
    if (const int checked = CheckStarted("PowSupReserved", device, "m_pPowerSupply")) return checked;
    return Code(ToServiceResult(device->PowerSupplyReserved(value), "PowSup - GetStatus"));
}

// Turns an asynchronous start into a blocking step: arm the event, send the command, wait for the
// completion. The caller must hold m_useModeLock, since all steps share one event.
int CServitude::StartAndWait(int indicator, std::int32_t duration, std::int32_t signal, std::int32_t sound,
                             const char* stepText) {
    CTrace& trace = *GetTrace();
    trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                "IndicUseMode parameters for Start signal duration: %d,signal :%d,sound: %d", duration, signal, sound);
    // The reset comes before the command because the completion arrives on a library thread,
    // possibly before the call returns. Resetting afterwards could erase it, and not resetting
    // would let an old completion satisfy this wait.
    m_hIndicUseMode.Reset();
    const int result = IndicStartSoundSignal(indicator, duration, signal, sound);
    if (result != kDone) {
        trace.Error("IndicStartSignal : is failed", result, __FILE__, __LINE__);
        return result;
    }
    // Waits 500 ms by default, then gives result 5. A command the library refused has already
    // returned above, so no time is lost waiting for a completion that will not come.
    if (m_hIndicUseMode.Wait(m_timings.indicatorCompletion) != platform::WaitStatus::Signalled) {
        trace.Trace(CTrace::kError, indicator, __FILE__, __LINE__, "IndicUseMode : event not received %s", stepText);
        return kStartStopFailed;
    }
    trace.Trace(CTrace::kDebug, indicator, __FILE__, __LINE__, "IndicUseMode : Return event received %s", stepText);
    return kDone;
}

// Runs the steps in a fixed order: neon, pictogram, niche lamp, light 3, light 4. A failed step is
// traced and the next ones still run; the value returned is that of the last step that set it.
int CServitude::IndicUseMode(int mode) {
    CTrace& trace = *GetTrace();
    trace.Debug("IndicUseMode : change mode request", mode, __FILE__, __LINE__);
    // The forced modes share the lists of their plain modes, so the settings need no entries of
    // their own for them.
    if (mode == OUT_OF_ORDER_FORCED) mode = OUT_OF_ORDER;
    if (mode == SHUTDOWN_FORCED) mode = SHUTDOWN;
    IndicatorModeList list;
    {
        std::lock_guard guard(m_modeTableLock);
        const IndicatorModeList* found = m_modeTable.Find(mode);
        if (!found) {
            trace.Warning("In IndicUseMode(), Mode was not found cf (Arg) ", mode, __FILE__, __LINE__);
            return kNotStarted;
        }
        // The list is copied so that the table lock is released before the waits below. A table
        // change during those waits cannot alter the list in use.
        list = *found;
    }
    // Taken after the lookup, so an unknown mode returns at once instead of queueing behind a call
    // that is still waiting for completions.
    std::lock_guard serial(m_useModeLock);
    m_modeChange = true;
    int result = kDone;
    // The stops and the pictogram send nothing to the library: no completion is awaited for them.
    if (At(list, 3) == 1) {
        // The start is tried only if this stop succeeds and the signal is not 0. With a list
        // beginning 5,2,0,1 the neon is stopped, then started with duration 5, signal 2 and sound
        // 0; with 5,0,0,1 it is only stopped.
        result = IndicStopSignal(kOutOfOrderLight);
        if (result != kDone) {
            trace.Error("IndicStopSignal(LIGHT_OUT_OF_ORDER) : is failed", result, __FILE__, __LINE__);
            trace.Error("m_hIndicUseMode is not received", result, __FILE__, __LINE__);
        } else if (At(list, 1) != 0) {
            result = StartAndWait(kOutOfOrderLight, At(list, 0), At(list, 1), At(list, 2), "(neon)");
        }
    }
    if (At(list, 8) == 1) {
        trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                    "IndicUseMode parameters for Start picto duration: %d,icon :%d,blink: %d,sound: %d", At(list, 4),
                    At(list, 5), At(list, 6), At(list, 7));
        result = IndicStartSignalPicto(kPictogram, At(list, 4), At(list, 5), At(list, 6), At(list, 7));
        if (result != kDone) trace.Error("IndicStartSignalPicto : is failed", result, __FILE__, __LINE__);
    }
    // Describes one lamp by positions in the list: runAt holds the flag that must be 1, signalAt
    // the signal to start.
    struct SStep {
        std::size_t runAt;
        int indicator;
        std::size_t signalAt;
        const char* text;
    };
    static constexpr SStep kSteps[] = {
        {12, kNicheLamp, 10, "(lampe niche)"}, {14, kLight3, 13, "(light 3)"}, {16, kLight4, 15, "(light 4)"}};
    for (const SStep& step : kSteps) {
        // Absent positions count as 0, so a short list simply leaves the later lamps alone: 13
        // numbers reach the niche lamp's flag at position 12, but not those at 14 and 16.
        if (At(list, step.runAt) != 1) continue;
        result = IndicStopSignal(step.indicator);
        if (result != kDone) trace.Error("IndicStopSignal : is failed", result, __FILE__, __LINE__);
        // A signal of 0 means the lamp is to stay stopped, so the step ends after the stop.
        if (At(list, step.signalAt) == 0) continue;
        // The niche lamp has its own duration and sound at positions 9 and 11; the other two
        // lights have neither in the list and get -1 and 0.
        if (step.indicator == kNicheLamp)
            result = StartAndWait(step.indicator, At(list, 9), At(list, 10), At(list, 11), step.text);
        else
            result = StartAndWait(step.indicator, -1, At(list, step.signalAt), 0, step.text);
    }
    // No path returns between setting this flag and here, so it is cleared after failed steps too.
    m_modeChange = false;
    return result;
}
