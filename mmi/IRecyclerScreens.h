#pragma once
// The recycler replenishment's screen as the maintenance automaton reaches it.
struct MMIMaintGridMsg;

class IRecyclerScreens {
public:
    virtual ~IRecyclerScreens() = default;
    // Mode 0 the recyclers' grid, 1 the error form; the grid record is not read.
    virtual int DisplayConfirmOrError(const MMIMaintGridMsg* message, int step) = 0;
};
