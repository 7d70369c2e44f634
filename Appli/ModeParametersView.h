/*
 * Adapts the parameters component to the narrow interface the mode manager uses, so that the mode
 * manager can run against another implementation of IModeParameters.
 */
#pragma once
// The parameters component as the mode manager reads it.
#include "Appli/IModeNeighbours.h"

class IParameters;

class ModeParametersView final : public IModeParameters {
public:
    explicit ModeParametersView(IParameters& parameters) : m_parameters(parameters) {}

    int DoesFieldExist(int field, int index, int subIndex) override;
    std::uint8_t GetNbDaysMax() override;
    std::uint32_t GetStartBusinessDay() override;
    std::uint32_t GetEndBusinessDay() override;
    std::uint16_t GetTimeTableCount() override;
    std::uint32_t GetTimeTableStartTime(int index) override;
    std::uint8_t GetTimeTableOperationMode(int index) override;
    int GetProduct(int dictionary, DictionaryMap& out) override;

private:
    // Not owned: the parameters component must outlive this view, since every method goes through
    // this reference.
    IParameters& m_parameters;
};
