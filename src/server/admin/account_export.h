// Server administration: the account list export — a CP1251 text file of
// one labelled block per chosen account (CR LF line ends).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/guarded.h"
#include "server/store/accounts.h"
#include "server/store/result.h"

namespace kx::server {

// The lines of account block number n (37 lines; 35 without encryption),
// with the label texts of the current language.
std::vector<std::string> ExportBlock(const Account& account, int n);

// Deletes `file` when it exists, then appends the block of every account in
// `accounts` (in that order; numbers of vanished accounts are passed over),
// numbering blocks 1, 2, ... over the exported accounts only. Returns the
// text to show: Messages52 formatted with the file's full path. A line that
// cannot be written is skipped; a statement failure stops the export.
Result<std::string> ExportAccounts(db::DataModule& dm,
                                   const std::vector<int64_t>& accounts,
                                   const std::string& file);

// The full (absolute) form of a CP1251 path; the path itself when it cannot
// be made absolute.
std::string FullPath(const std::string& path);

}  // namespace kx::server
