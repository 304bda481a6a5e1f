/*
 * Searches a list of entries for a case-insensitive substring by upper-casing both sides with
 * Cp1251Upper, and decides which bytes the mailbox name box accepts.
 */
#include "server/admin/account_search.h"

#include "common/host_text.h"

namespace kx::server {

bool SearchMatches(const std::string& search, const std::string& entry) {
  // Both sides are upper-cased on every call, so "ab" finds "xABy". An empty search is found at
  // position 0 of any entry.
  return Cp1251Upper(entry).find(Cp1251Upper(search)) != std::string::npos;
}

std::optional<size_t> FindFirst(const std::vector<std::string>& entries,
                                const std::string& search) {
  if (entries.empty()) return std::nullopt;
  // An empty search selects entry 0 without calling SearchMatches.
  if (search.empty()) return 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (SearchMatches(search, entries[i])) return i;
  }
  return std::nullopt;
}

std::optional<size_t> FindNext(const std::vector<std::string>& entries,
                               const std::string& search, size_t selected) {
  // The search starts one past selected. When selected is the last index, the loop does not run
  // and nullopt follows.
  for (size_t i = selected + 1; i < entries.size(); ++i) {
    if (SearchMatches(search, entries[i])) return i;
  }
  return std::nullopt;
}

bool IsMailboxNameChar(unsigned char c) {
  // The string is built once, on the first call. A byte is accepted exactly when that single byte
  // occurs somewhere in it.
  static const std::string allowed =
      "0123456789_.-qwertyuioplkjhgfdsazxcvbnmQWERTYUIOPLKJHGFDSAZXCVBNM" +
      U("йцукенгшщзхъэждлорпавыфячсмитьбюЙЦУКЕНГШЩЗХЪЭЖДЛОРПАВЫФЯЧСМИТЬБЮіІёЁїЇ"
        "єЄ");
  return allowed.find(static_cast<char>(c)) != std::string::npos;
}

}  // namespace kx::server
