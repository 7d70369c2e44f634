/*
 * Checks a command's selection lists against the operation's rule and copies the permitted ones
 * into record blocks. Every examined list yields a block with its type and subtype; the checks
 * decide only whether entries are filled in or an error is traced. Lists and entries beyond the
 * limits are dropped without a trace.
 */
#include "mmi/SelectionLists.h"

#include <algorithm>
#include <string>

#include "kivtools/CTrace.h"

std::vector<SelectionBlock> CheckSelectionLists(const SelectionRule& rule, const std::vector<SelectionList>& lists,
                                                CTrace& trace) {
    std::vector<SelectionBlock> blocks;
    const std::size_t count = std::min(lists.size(), kMaxSelectionLists);
    for (std::size_t i = 0; i < count; ++i) {
        const SelectionList& list = lists[i];
        // Added before any check, so that block i stands for list i even when the list is refused.
        SelectionBlock& block = blocks.emplace_back();
        block.type = list.type;
        block.subtype = list.subtype;
        const std::pair<std::int32_t, std::int32_t> kind{list.type, list.subtype};
        const bool accepted = std::find(rule.accepted.begin(), rule.accepted.end(), kind) != rule.accepted.end();
        // Tested before the kind, so an empty list of a refused kind is traced as a missing
        // parameter.
        if (list.entries.empty()) {
            trace.Error(std::string(rule.operation) + ": No parameter in command " + std::string(rule.command), 0,
                        __FILE__, __LINE__);
        } else if (accepted) {
            // Other accepted kinds get -1 as the third value, whatever `extra` the entry holds.
            const bool extra = kind == rule.withExtra;
            const std::size_t entries = std::min(list.entries.size(), kMaxSelectionEntries);
            for (std::size_t e = 0; e < entries; ++e)
                block.entries.push_back(
                    {list.entries[e].value, list.entries[e].state, extra ? list.entries[e].extra : -1});
        } else {
            trace.Error(std::string(rule.operation) + ": Error in parameters of command " + std::string(rule.command),
                        0, __FILE__, __LINE__);
        }
    }
    return blocks;
}
