// Server data store: the console history kept across runs
// (`consolehistory`, one row per line, idx from 0). Query, main busy flag.
#pragma once

#include <string>
#include <vector>

#include "db/guarded.h"
#include "server/store/result.h"

namespace kx::server {

// "select cmd from consolehistory order by idx"
Result<std::vector<std::string>> LoadHistory(db::DataModule& dm);
// Replaces the stored history with `items`, idx 0, 1, 2 ... in list order,
// under one hold of the flag.
Status StoreHistory(db::DataModule& dm, const std::vector<std::string>& items);

}  // namespace kx::server
