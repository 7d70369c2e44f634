/*
 * Edits the item text through SetText alone, so set, prefixed and appended texts are all cut at
 * the limit.
 */
#include "Services/receiptprinter/ReceiptItemConfig.h"

#include "Services/framework/IntaText.h"

void ReceiptItemConfig::SetText(std::string_view text) { m_text = intatext::Cut(text, kMaxTextChars); }

void ReceiptItemConfig::PrependText(std::string_view prefix) { SetText(std::string(prefix) + m_text); }

void ReceiptItemConfig::AppendText(std::string_view text) { SetText(m_text + std::string(text)); }
