#pragma once
// What the handler of a maintenance unit asks of the automaton: stay in the
// state, or go on to another.

struct [[nodiscard]] MaintenanceStep {
    static constexpr int kStay = -1;
    int next = kStay;

    static constexpr MaintenanceStep Stay() { return {}; }
    static constexpr MaintenanceStep To(int state) { return {state}; }
    constexpr bool Moves() const { return next != kStay; }
    friend constexpr bool operator==(MaintenanceStep, MaintenanceStep) = default;
};
