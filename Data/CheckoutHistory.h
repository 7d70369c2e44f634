#pragma once
// The process-wide checkout history, installed by its keeper once it exists;
// until then the history reads as empty.
class ICheckoutHistory;

// Null clears the link. The object must outlive every use.
void SetCheckoutHistory(ICheckoutHistory* history);
ICheckoutHistory* GetCheckoutHistory();
