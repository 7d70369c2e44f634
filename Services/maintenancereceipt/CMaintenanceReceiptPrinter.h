#pragma once
// An agent receipt: a header, for the maintenance start and end receipts the
// status sections, and the action sections queued by code, printed as one
// page on the receipt printer service. Owns every section it lists. Runs on
// the application's thread.
#include <cstdint>
#include <list>
#include <memory>
#include <span>

#include "Services/maintenancereceipt/IAction.h"
#include "Services/maintenancereceipt/IStatus.h"
#include "Services/maintenancereceipt/MaintenanceReceiptHeader.h"

class CHistories;
class CKIVEvent;
class CTrace;
class IParameters;
class IReceiptPage;

class CMaintenanceReceiptPrinter {
public:
    static constexpr std::uint32_t kOpenPageLength = 20000;
    static constexpr int kMade = 0;
    static constexpr int kNotMade = 5;

    // The history sections read `histories` (none: empty histories).
    explicit CMaintenanceReceiptPrinter(CHistories* histories = nullptr) : m_histories(histories) {}
    CMaintenanceReceiptPrinter(const CMaintenanceReceiptPrinter&) = delete;
    CMaintenanceReceiptPrinter& operator=(const CMaintenanceReceiptPrinter&) = delete;

    // Keeps the service (or none), resets the header and both lists, and
    // loads the receipt texts again.
    void Activate(IReceiptPage* printer);
    // Clears the header's lines and empties both lists.
    void Reset();
    void ClearActions() { m_actions.clear(); }

    // 0 when an action was made, else 5.
    int AddAction(std::int32_t code);
    int AddEventAction(const CKIVEvent& event);
    int AddSelectedAction(const CKIVEvent& event, std::int32_t code);
    int AddBoxHistoryAction(const CKIVEvent& event, std::span<const std::uint8_t> block, std::int32_t value);
    // A ready action; the printer owns it from then on (null is ignored).
    void PushAction(std::unique_ptr<IAction> action);

    // Copies the header's kind, texts and numbers; the date is the service's.
    void SetHeader(const MaintenanceReceiptHeader& header);
    const MaintenanceReceiptHeader& GetHeader() const { return *m_header; }

    IAction* GetFirstAction() const { return m_actions.empty() ? nullptr : m_actions.front().get(); }
    std::int32_t GetFirstActionCode() const;
    std::size_t ActionCount() const { return m_actions.size(); }
    std::size_t StatusCount() const { return m_statuses.size(); }
    bool KeepsActions() const { return m_keepActions; }

    // True when the receipt was printed. The lists stay as they are.
    bool Print();

private:
    // The action a cash-service event selects.
    std::unique_ptr<IAction> CashEventAction(const CKIVEvent& event, IAction*& reused);
    // Appends a made action when the keep-actions flag is set; 0 when one was made.
    int Keep(std::unique_ptr<IAction> action);
    bool PrintSections();
    void TraceText(const char* text, int value = 0) const;
    void TraceError(const char* text) const;

    CHistories* const m_histories;
    IReceiptPage* m_printer = nullptr;
    // Made again at activation, so its lines print on the service found then.
    std::unique_ptr<MaintenanceReceiptHeader> m_header = std::make_unique<MaintenanceReceiptHeader>();
    bool m_printHeader = true;
    CTrace* m_trace = nullptr;
    IParameters* m_parameters = nullptr;
    std::list<std::unique_ptr<IAction>> m_actions;
    std::list<std::unique_ptr<IStatus>> m_statuses;
    bool m_keepActions = true;
};
