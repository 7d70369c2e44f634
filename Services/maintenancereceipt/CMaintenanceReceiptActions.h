#pragma once
// The maintenance automaton's receipt adders and receipt printing: each adder
// starts a new receipt with one action section, PrintReceipt prints it.
// Results: 0 done, 5 not done (no receipt printer, no action made, or the
// printing failed).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CKIVEvent;
class CMaintenanceReceiptPrinter;
class CTrace;
class IBoxHistorySource;

class CMaintenanceReceiptActions {
public:
    // Where the adders' lines go: (level, text, value).
    using TraceSink = std::function<void(int, const std::string&, int)>;

    // Each may be null.
    CMaintenanceReceiptActions(CMaintenanceReceiptPrinter* printer, IBoxHistorySource* boxHistory, CTrace* trace);
    CMaintenanceReceiptActions(CMaintenanceReceiptPrinter* printer, IBoxHistorySource* boxHistory, TraceSink trace)
        : m_printer(printer), m_boxHistory(boxHistory), m_trace(std::move(trace)) {}

    int AddRororoduzAction(const CKIVEvent& event);
    int AddAlarmHistoryAction(const CKIVEvent& event);
    int AddTransactionHistoryAction(const CKIVEvent& event);
    int AddCheckoutHistoryAction(const CKIVEvent& event);
    int AddEventHistoryAction(const CKIVEvent& event);
    int AddIncidentHistoryAction(const CKIVEvent& event);
    int AddCoinRecyclerCountingAction(const CKIVEvent& event);
    int AddRecyclerReplenishmentAction(const CKIVEvent& event);
    int AddBNAHistoryAction(const CKIVEvent& event);
    int AddBoxHistoryAction(const CKIVEvent& event);
    int AddConsultOperationalParametersAction();
    int AddConsultAccountingRatesAction();
    int PrintReceipt();
    // After a fill of a hopper of the token dispenser: does nothing.
    int OnTFCHopperFilled(std::int32_t quantity);

    // Set by the accounting and operational-data screens; every adder clears it.
    bool IsReceiptPrepared() const { return m_receiptPrepared; }
    void SetReceiptPrepared(bool prepared) { m_receiptPrepared = prepared; }
    std::int32_t GetBoxHistoryBox() const { return m_boxHistoryBox; }
    void SetBoxHistoryBox(std::int32_t box) { m_boxHistoryBox = box; }

private:
    template <typename Call>
    int Add(std::string_view name, Call call);
    int Selected(std::string_view name, const CKIVEvent& event, std::int32_t code);

    CMaintenanceReceiptPrinter* m_printer;
    IBoxHistorySource* m_boxHistory;
    TraceSink m_trace;
    bool m_receiptPrepared = false;
    std::int32_t m_boxHistoryBox = 0;
    std::vector<std::uint8_t> m_boxHistoryBlock;
};
