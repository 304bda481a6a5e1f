// Client data store: the client database kxcl.abs and the small operations
// every other client module runs on it (options row, week, last run, masks,
// routes, received messages). All functions use the caller's open
// connection; failures return false (or an empty result) and fill *error
// with the engine's text when error is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/store/client_options.h"
#include "client/store/local_time.h"
#include "db/database.h"

namespace kx::client {

// File name of the client database inside the program folder.
inline constexpr char kClientDatabaseFile[] = "kxcl.abs";
// Schema versions the client knows; kCurrentSchema is the newest.
inline constexpr int kOldestSchema = 4;
inline constexpr int kCurrentSchema = 10;

// Opens program_folder + "kxcl.abs" (which must exist) with the database
// password. A second process never waits for the file: it fails at once.
bool OpenDatabase(db::Database& db, const std::string& program_folder,
                  const std::string& password, std::string* error = nullptr);

// "select ver from sys".
bool ReadSchemaVersion(db::Database& db, int* version,
                       std::string* error = nullptr);

// Writes sys.test_multi_run and from then on holds the file for this
// connection alone, so another process can neither read nor write it until
// the connection closes. False when another process holds the file.
bool MarkSingleInstance(db::Database& db, std::string* error = nullptr);

// True when some other connection holds a lock on the file right now
// (probed without the key).
bool IsDatabaseLockedByOther(const std::string& file_cp1251);

// The options row into options (encryption off: method -1 and an empty key
// in memory) and back (all 28 columns; kestrix.ini values and last_run_dt
// are not part of the row).
bool LoadOptions(db::Database& db, ClientOptions* options,
                 std::string* error = nullptr);
bool SaveOptions(db::Database& db, const ClientOptions& options,
                 std::string* error = nullptr);

// shedulerweek rows 1..7 into the week and back.
bool LoadWeek(db::Database& db, ScheduleWeek* week,
              std::string* error = nullptr);
bool SaveWeek(db::Database& db, const ScheduleWeek& week,
              std::string* error = nullptr);

// sys.last_run_dt.
bool ReadLastRun(db::Database& db, LocalDateTime* when,
                 std::string* error = nullptr);
bool WriteLastRun(db::Database& db, const LocalDateTime& when,
                  std::string* error = nullptr);

// The four mask tables.
enum class MaskTable { kArc, kNonArc, kSend, kNonSend };
inline constexpr MaskTable kAllMaskTables[] = {
    MaskTable::kArc, MaskTable::kNonArc, MaskTable::kSend, MaskTable::kNonSend};
// "arcmasks", "nonarcmasks", "sendfilesmasks", "nonsendfilesmasks".
const char* MaskTableName(MaskTable table);

struct MaskRow {
  int64_t i = 0;
  std::string mask;
  bool enable = true;
};

bool ClearMasks(db::Database& db, MaskTable table,
                std::string* error = nullptr);
bool AddMask(db::Database& db, MaskTable table, const std::string& mask,
             bool enable, std::string* error = nullptr);
// Enabled masks in table order.
std::vector<std::string> ListEnabledMasks(db::Database& db, MaskTable table,
                                          std::string* error = nullptr);
// Every row ordered by mask (options window, profile export).
std::vector<MaskRow> ListMasks(db::Database& db, MaskTable table,
                               std::string* error = nullptr);

// One row of servers (a route).
struct ServerRow {
  int64_t i = 0;
  std::string ip;
  int32_t port = 0;
  bool checked = true;
  int32_t idx = 0;
  bool ras = false;
  std::string ras_connection;

  friend bool operator==(const ServerRow&, const ServerRow&) = default;
};

bool ClearServers(db::Database& db, std::string* error = nullptr);
// Inserts the row's values (its key i is ignored).
bool InsertServer(db::Database& db, const ServerRow& row,
                  std::string* error = nullptr);
bool ServerExists(db::Database& db, const std::string& ip, int32_t port,
                  bool ras, const std::string& ras_connection,
                  std::string* error = nullptr);
// A new checked row placed after the last (idx one above the largest, 1 in
// an empty table). Returns its key, or 0 on failure.
int64_t AddServer(db::Database& db, const std::string& ip, int32_t port,
                  bool ras, const std::string& ras_connection,
                  std::string* error = nullptr);
bool DeleteServer(db::Database& db, int64_t key, std::string* error = nullptr);
bool SetServerChecked(db::Database& db, int64_t key, bool checked,
                      std::string* error = nullptr);
bool UpdateServer(db::Database& db, int64_t key, const std::string& ip,
                  int32_t port, bool ras, const std::string& ras_connection,
                  std::string* error = nullptr);
bool SetServerOrder(db::Database& db, int64_t key, int32_t idx,
                    std::string* error = nullptr);
std::optional<ServerRow> ReadServer(db::Database& db, int64_t key,
                                    std::string* error = nullptr);
// Every row in idx order (options window).
std::vector<ServerRow> ListServers(db::Database& db,
                                   std::string* error = nullptr);
// Checked rows in idx order: the routes a session tries.
std::vector<ServerRow> ListActiveRoutes(db::Database& db,
                                        std::string* error = nullptr);
int64_t CountActiveRoutes(db::Database& db, std::string* error = nullptr);

// Received messages.
struct MessageRow {
  int64_t i = 0;
  LocalDateTime timestamp;
};

// Stores the text file (CP1251 path) as a new unread message received at
// `received`: every line of the file, the last included, ends with CR LF.
bool StoreMessage(db::Database& db, const std::string& file,
                  const LocalDateTime& received, std::string* error = nullptr);
int64_t CountUnreadMessages(db::Database& db, std::string* error = nullptr);
// Keys of unread messages, oldest first.
std::vector<int64_t> ListUnreadMessages(db::Database& db,
                                        std::string* error = nullptr);
// All messages, newest first.
std::vector<MessageRow> ListAllMessages(db::Database& db,
                                        std::string* error = nullptr);
bool MarkMessageShown(db::Database& db, int64_t key,
                      std::string* error = nullptr);
// Writes the stored body unchanged into the file (created or replaced).
bool WriteMessageBody(db::Database& db, int64_t key, const std::string& file,
                      std::string* error = nullptr);
// The stored body itself.
std::optional<std::string> ReadMessageBody(db::Database& db, int64_t key,
                                           std::string* error = nullptr);

// Lines of text joined so that every line, the last included, ends with
// CR LF (lines end at CR LF, LF or CR).
std::string JoinLinesCrLf(std::string_view text);

}  // namespace kx::client
