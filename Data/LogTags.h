#pragma once
// The log's tag tables: tag index to 6-letter tag, and command codes to the
// names of central commands, commands and acknowledgements.
#include <string>
#include <string_view>

namespace logtags {

inline constexpr int kTagCount = 199;
inline constexpr int kNoTag = 199;

// The 6-letter tag of an index, empty for an index without one.
std::string_view EventTag(int index);
// The index of a tag name (compared whole, at most 7 characters), 199 for none.
// VERSUS, CHGSTA, STOCKS, FSTOCK and VERSTA give 199; "BILNOG" gives 153.
int TagIndex(std::string_view name);

// The index of a name in the tag table itself (CHGSTA included), 199 for none;
// "BILNOG" names index 153.
int TableIndex(std::string_view name);

std::string CentralCommandName(int code);
std::string CommandTag(int code);
std::string AckTag(int code);

}  // namespace logtags
