#pragma once
// The five history keepers of one installation. The mode manager owns them and
// hands them to the components that read or write a history; a test makes its
// own. Each keeper is opened on its first use, in the context folders set
// before (empty ones keep the files' defaults), and lives as long as this.
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "Data/CBNAHistoryProcessing.h"
#include "Data/CCheckoutHistoryProcessing.h"
#include "Data/CEventHistoryProcessing.h"
#include "Data/CIncidentHistoryProcessing.h"
#include "Data/CTransactionHistoryProcessing.h"
#include "Data/HistoryKeeper.h"

class CHistories {
public:
    CHistories() = default;
    explicit CHistories(history::Folders folders) : m_folders(std::move(folders)) {}
    CHistories(const CHistories&) = delete;
    CHistories& operator=(const CHistories&) = delete;

    // The folders of the keepers not opened yet.
    void SetFolders(std::string_view normal, std::string_view backup);

    // Any thread.
    CTransactionHistoryProcessing& Transactions() { return Open(m_transactions); }
    CIncidentHistoryProcessing& Incidents() { return Open(m_incidents); }
    CBNAHistoryProcessing& BankNotes() { return Open(m_bankNotes); }
    CEventHistoryProcessing& Events() { return Open(m_events); }
    CCheckoutHistoryProcessing& Checkouts() { return Open(m_checkouts); }
    // The checkout history as the user-interface bridge reads it, opened at its first read.
    const ICheckoutHistory& CheckoutView() const { return m_checkoutView; }

private:
    class CCheckoutView : public ICheckoutHistory {
    public:
        explicit CCheckoutView(CHistories& histories) : m_histories(histories) {}
        void GetAll(std::list<CheckoutHistoryRecord>& records) const override {
            m_histories.Checkouts().GetAll(records);
        }

    private:
        CHistories& m_histories;
    };

    template <class TKeeper>
    TKeeper& Open(std::unique_ptr<TKeeper>& keeper) {
        std::lock_guard guard(m_lock);
        if (!keeper) keeper = std::make_unique<TKeeper>(m_folders);
        return *keeper;
    }

    std::mutex m_lock;
    history::Folders m_folders;
    std::unique_ptr<CTransactionHistoryProcessing> m_transactions;
    std::unique_ptr<CIncidentHistoryProcessing> m_incidents;
    std::unique_ptr<CBNAHistoryProcessing> m_bankNotes;
    std::unique_ptr<CEventHistoryProcessing> m_events;
    std::unique_ptr<CCheckoutHistoryProcessing> m_checkouts;
    const CCheckoutView m_checkoutView{*this};
};
