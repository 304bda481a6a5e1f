// Client data store: settings profiles (.kpf) — export of the whole client
// configuration to a file, import of one, and the profile a server sends.
#pragma once

#include <string>

#include "client/store/client_options.h"
#include "client/store/masks.h"
#include "client/store/store_log.h"
#include "db/database.h"

namespace kx::client {

// Name of the profile a session stores in dir_inbuf.
inline constexpr char kReceivedProfileName[] = "$$$.kpf";

// Writes routes, the four mask tables, the options held in memory and the
// scheduler week held in memory, CR LF lines, replacing the file. The file
// holds the passwords and the key in the clear, so it is created readable by
// its owner only.
bool ExportProfile(db::Database& db, const ClientOptions& options,
                   const ScheduleWeek& week, const std::string& file,
                   std::string* error = nullptr);

// Reads the profile and applies it: routes and mask tables replaced per
// section present, options changed per key present, then the options row
// saved and loaded again, and the four mask lists reloaded. The week,
// language and automode change in memory only. A file that cannot be read
// changes nothing; the database changes are one transaction. The caller
// reloads its route list afterwards.
bool ImportProfile(db::Database& db, const std::string& file,
                   ClientOptions* options, ScheduleWeek* week, MaskLists* masks,
                   const StoreLog& log, std::string* error = nullptr);

// The profile a session stored as dir_inbuf + "$$$.kpf": logs Messages48;
// with block_auto_import logs Messages50, otherwise imports it and logs
// Messages49; the file is deleted in both cases. Returns true when the
// profile was imported.
bool ApplyReceivedProfile(db::Database& db, ClientOptions* options,
                          ScheduleWeek* week, MaskLists* masks,
                          const StoreLog& log, std::string* error = nullptr);

}  // namespace kx::client
