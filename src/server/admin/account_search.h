// Server administration: search in the accounts list (case-insensitive
// substring match, first match on every change, next match without
// wrap-around) and the characters the mailbox name box accepts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kx::server {

bool SearchMatches(const std::string& search, const std::string& entry);

// On a change of the search text: the first matching entry, or entry 0 for
// an empty text; nullopt when nothing matches or the list is empty.
std::optional<size_t> FindFirst(const std::vector<std::string>& entries,
                                const std::string& search);

// Enter / next-match: the first match after `selected`; nullopt when none
// (no wrap-around).
std::optional<size_t> FindNext(const std::vector<std::string>& entries,
                               const std::string& search, size_t selected);

// Characters the mailbox name box accepts.
bool IsMailboxNameChar(unsigned char c);

}  // namespace kx::server
