/*
 * Forwards the mode manager's parameter queries to the parameters component, converting argument
 * and result types on the way. It stores no values, so each call asks the component again.
 */
#include "Appli/ModeParametersView.h"

#include "Data/IParameters.h"

int ModeParametersView::DoesFieldExist(int field, int index, int subIndex) {
    // Turns the component's answer into exactly 1 or 0. The indexes are cast to unsigned, so a
    // negative one would become a very large number.
    return m_parameters.DoesFieldExist(field, static_cast<unsigned>(index), static_cast<unsigned>(subIndex)) ? 1 : 0;
}

std::uint8_t ModeParametersView::GetNbDaysMax() { return m_parameters.Get_EEP_NbDaysMAX(); }

std::uint32_t ModeParametersView::GetStartBusinessDay() {
    // Reads index 0 only, as GetEndBusinessDay does, so both ends of the business day come from
    // the same index.
    return static_cast<std::uint32_t>(m_parameters.Get_OWG_StartBusinessDay(0));
}

std::uint32_t ModeParametersView::GetEndBusinessDay() {
    return static_cast<std::uint32_t>(m_parameters.Get_OWG_EndBusinessDay(0));
}

std::uint16_t ModeParametersView::GetTimeTableCount() {
    return m_parameters.Get_EEG_EquipmentTimeTableList_nb_records();
}

std::uint32_t ModeParametersView::GetTimeTableStartTime(int index) {
    return static_cast<std::uint32_t>(m_parameters.Get_EEG_TimeTableStartTime(index));
}

std::uint8_t ModeParametersView::GetTimeTableOperationMode(int index) {
    return m_parameters.Get_EEG_TimeTableOperationMode(index);
}

int ModeParametersView::GetProduct(int dictionary, DictionaryMap& out) {
    // The component's return code is passed back unchanged, and the caller's map is handed to it
    // directly.
    return m_parameters.GetProduct(dictionary, out);
}
