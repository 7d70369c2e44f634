// The I/O board's side of the peripheral: thin calls into its I/O board unit,
// and the unit's host, through which the board's inputs raise the peripheral's
// events and alarms and move its boxes.
#include "platform/Format.h"
#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/rororoduz_billtrashbox/CBillTrashBoxFidiciary.h"
#include "rororoduz/src/rororoduz_bnahopper/CHopperBNA.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"

// ---- The unit's host ----

std::uint32_t CRororoduzPeriph::UnitHost::RaiseAutoEvent(std::int32_t event, std::int32_t commandCode, const void* data,
                                                         std::int32_t length) {
    // The peripheral's own RaiseAutoEvent is called here, without naming a base class, so a
    // version declared in CRororoduzPeriph would be the one that runs.
    return m_periph.RaiseAutoEvent(event, commandCode, data, length);
}

std::uint32_t CRororoduzPeriph::UnitHost::RaiseReturnEvent(std::int32_t event, std::int32_t commandCode,
                                                           const void* data, std::int32_t length) {
    // Naming CStaticCommonBase binds the call to the base class version, even if the peripheral
    // declares or overrides a method of that name. GetAlarmState below does the same.
    return m_periph.CStaticCommonBase::RaiseReturnEvent(event, commandCode, data, length);
}

bool CRororoduzPeriph::UnitHost::GetAlarmState(const std::string& alarmName) {
    return m_periph.CStaticCommonBase::GetAlarmState(alarmName);
}

void CRororoduzPeriph::UnitHost::SetAlarm(const std::string& alarmName) { m_periph.SetAlarm(alarmName); }

void CRororoduzPeriph::UnitHost::ClearAlarm(const std::string& alarmName) { m_periph.ClearAlarm(alarmName); }

void CRororoduzPeriph::UnitHost::Log(const std::string& function, const std::string& text, const char* sourceFile,
                                     std::int32_t sourceLine) {
    m_periph.Log(function, text, sourceFile, sourceLine);
}

std::uint32_t CRororoduzPeriph::UnitHost::InsertedBoxId(std::int32_t position) {
    // The ID crosses to the unit as an unsigned number, so -1 would reach it as 4294967295.
    // TreatBoxPosition casts it back to signed on the return path, which restores the same value.
    return static_cast<std::uint32_t>(m_periph.GetInsertedHopperID(position, true));
}

void CRororoduzPeriph::UnitHost::TreatBoxPosition(std::int32_t position, std::uint32_t id, bool out) {
    // A position without a box is ignored without a log line or an event.
    if (CHopperBase* box = m_periph.GetBoxForPosition(position)) {
        m_periph.TreatHopperState(box, static_cast<std::int32_t>(id), out);
    }
}

// ---- Inputs and box positions ----

CHopperBase* CRororoduzPeriph::GetBoxForPosition(std::int32_t position) {
    // Board positions are not box indexes: each pair is shifted to start at 0. Position 2 gives
    // Hopper(1), position 6 gives BNDispenser(0) and position 7 gives BNDispenser(1).
    switch (position) {
        case 1:
        case 2:
            return m_Boxes.Hopper(position - 1);
        case 4:
            return m_Boxes.Till();
        case 5:
            return m_Boxes.BankNotes();
        case 6:
        case 7:
            return m_Boxes.BNDispenser(position - 6);
        case 9:
            return m_Boxes.BillTrash();
        default:
            // Positions 3 and 8, and those outside 1 to 9, have no box. Callers must test for null
            // before using the result, as TreatBoxPosition does.
            return nullptr;
    }
}

std::uint8_t CRororoduzPeriph::GetDioInput(std::uint32_t logicalInput, const std::uint8_t* image) const {
    // Here and in the calls below m_pDioBoard is used without a null test, so the unit must exist
    // before the first of them and outlive the last.
    return m_pDioBoard->Input(logicalInput, image);
}

std::int32_t CRororoduzPeriph::GetBoxSensorValue(const std::uint8_t* image, std::int32_t position) const {
    return m_pDioBoard->BoxSensorValue(image, position);
}

void CRororoduzPeriph::OnSensorChange(const std::uint8_t* inputs) { m_pDioBoard->OnSensorChange(inputs); }

// The parameter points to a whole array of eight bytes, so the caller passes the array's address
// and an array of another size does not compile.
void CRororoduzPeriph::GetDioInputs(std::uint8_t (*inputs)[8]) { m_pDioBoard->Inputs(inputs); }

bool CRororoduzPeriph::GetPassengerDetection() { return m_pDioBoard->IsPassengerDetected(); }

// This switches the unit's sensor test mode and sets no output; a single output is driven through
// StartDIOSignal.
void CRororoduzPeriph::SetDioOutputFlag(bool on) { m_pDioBoard->SetSensorTestMode(on); }

void CRororoduzPeriph::PollDioBoard() { m_pDioBoard->Poll(); }

bool CRororoduzPeriph::LoadDioLibrary() { return m_pDioBoard->LoadLibrary(); }

void CRororoduzPeriph::ReleaseDioLibrary() { m_pDioBoard->ReleaseLibrary(); }

RororoduzBoxSensor CRororoduzPeriph::GetBoxSensor(std::int32_t position) const {
    return m_pDioBoard->BoxSensor(position);
}

void CRororoduzPeriph::SetBoxSensor(std::int32_t position, RororoduzBoxSensor sensor) {
    m_pDioBoard->SetBoxSensor(position, sensor);
}

void CRororoduzPeriph::SetBoxSensorId(std::int32_t position, std::uint32_t id) {
    m_pDioBoard->SetBoxSensorId(position, id);
}

// ---- Doors, maintenance mode, outputs and the buzzer ----

std::uint32_t CRororoduzPeriph::AcceptOpenning(std::uint32_t door) { return m_pDioBoard->AcceptOpenning(door); }

std::uint32_t CRororoduzPeriph::DenyOpenning(std::uint32_t door) { return m_pDioBoard->DenyOpenning(door); }

std::uint32_t CRororoduzPeriph::GetDoorsStatus() { return m_pDioBoard->GetDoorsStatus(); }

std::uint32_t CRororoduzPeriph::SetMaintenanceMode(bool on) { return m_pDioBoard->SetMaintenanceMode(on); }

std::uint32_t CRororoduzPeriph::StartCountIntrusion() { return m_pDioBoard->StartCountIntrusion(); }

void CRororoduzPeriph::StartDoorTimer() { m_pDioBoard->StartDoorTimer(); }

void CRororoduzPeriph::OnDoorTimer() { m_pDioBoard->OnDoorTimer(); }

void CRororoduzPeriph::StartBuzzer() { m_pDioBoard->StartBuzzer(); }

void CRororoduzPeriph::StopBuzzer() { m_pDioBoard->StopBuzzer(); }

void CRororoduzPeriph::JoinShortLivedThreads() { m_pDioBoard->JoinShortLivedThreads(); }

std::uint32_t CRororoduzPeriph::StartDIOSignal(std::uint32_t output, std::uint32_t flag) {
    return m_pDioBoard->StartDIOSignal(output, flag);
}

// The bool becomes the signal's flag: true is sent as 1 and false as 0. The result is the one
// StartDIOSignal returns.
std::uint32_t CRororoduzPeriph::TestDioFunction(std::uint32_t output, bool on) { return StartDIOSignal(output, on); }
