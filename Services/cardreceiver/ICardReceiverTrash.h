#pragma once
// The card receiver's trash counter, as the maintenance screens reset it.
class ICardReceiverTrash {
public:
    virtual ~ICardReceiverTrash() = default;
    // 0 when the reset was done.
    virtual int ResetTrashAR() = 0;
};
