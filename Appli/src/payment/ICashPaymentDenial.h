#pragma once
// What the sales set on the cash payment when they deny the payment themselves.
class ICashPaymentDenial {
public:
    virtual ~ICashPaymentDenial() = default;
    virtual void SetPayDenied(bool denied) = 0;
    virtual void SetDenyPaymentBySalesOnTokenMedia(bool denied) = 0;
};
