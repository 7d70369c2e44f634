#pragma once
// What the status sections share: the printer service, the maintenance
// counters and (but for the token status) the cash service, looked up at
// construction; one failure message for those missing.
#include <cstdint>
#include <string_view>

#include "Services/maintenancereceipt/IStatus.h"
#include "Services/maintenancereceipt/MaintenanceReceiptDocument.h"

class CTrace;
class IMaintenanceCounter;
class IReceiptCash;

class CReceiptStatusBase : public IStatus {
public:
    bool Print(std::int32_t& x, std::int32_t& y) override { return m_document.Print(x, y); }
    void Fill(MaintenanceStatusEntry& entry) override;
    const MaintenanceReceiptDocument& GetDocument() const { return m_document; }

protected:
    // `cashTextEnd` ends the cash service's failure text ("" or ".").
    CReceiptStatusBase(bool withCash, std::string_view cashTextEnd);
    virtual void FillLines(MaintenanceStatusEntry& entry) = 0;

    // The line of `key` when its text exists.
    void Line(std::string_view key, ReceiptValues values = {});
    // The counter's value; 0 when it cannot be read.
    std::int32_t Counter(int index) const;
    bool HasAll() const { return m_page && m_counters && m_cash; }

    MaintenanceReceiptDocument m_document;
    IMaintenanceCounter* m_counters = nullptr;
    IReceiptCash* m_cash = nullptr;
    IReceiptPage* m_page = nullptr;
    CTrace* m_trace = nullptr;
};
