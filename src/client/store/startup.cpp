/*
 * Runs the start-up chain of the client database and maps a failure to an exit code, caption and
 * text. OpenClientStore calls each step in a fixed order and stops at the first failure. Stop
 * fills a StartupResult and logs it. StopAfterFailure chooses between exit 3 and exit 2 by testing
 * whether the file can be written.
 */
#include "client/store/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include "client/store/client_database.h"
#include "client/store/schema_upgrade.h"
#include "client/store/store_text.h"
#include "common/filetools.h"
#include "common/host_text.h"

namespace kx::client {
namespace {

StartupResult Stop(int exit_code, int caption, int text, std::string detail,
                   const StoreLog& log) {
  StartupResult r;
  r.exit_code = exit_code;
  r.caption_message = caption;
  r.error_number = text;
  r.caption = Message(caption);
  r.text = ErrorText(text);
  r.detail = std::move(detail);
  LogLine(log, r.caption + " " + r.text);
  return r;
}

// A failure after the file was found: another holder or a read-only file
// means "in use" (3); anything else means the file is not a client
// database this program can use (2).
StartupResult StopAfterFailure(db::Database& db, const std::string& file,
                               std::string detail, const StoreLog& log) {
  // The read-only flag is read before Close, because it cannot be asked once the database is
  // closed.
  const bool read_only = db.IsOpen() && db.IsReadOnly();
  db.Close();
  struct stat st {};
  const std::string host = HostPath(file).string();
  // Any one sign is enough: the engine opened the file read-only, access denies writing, the mode
  // has no write bit at all, or another holder has it locked.
  const bool not_writable =
      read_only || ::access(host.c_str(), W_OK) != 0 ||
      (::stat(host.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) ||
      IsDatabaseLockedByOther(file);
  if (not_writable) {
    return Stop(kExitDatabaseInUse, 2, 11, std::move(detail), log);
  }
  return Stop(kExitUnknownVersion, 4, 10, std::move(detail), log);
}

}  // namespace

StartupResult OpenClientStore(db::Database& db,
                              const std::string& program_folder,
                              const std::string& db_password,
                              const StoreLog& log, ClientOptions* options,
                              ScheduleWeek* week) {
  const std::string file = program_folder + kClientDatabaseFile;
  if (!FileExists(file)) {
    return Stop(kExitDatabaseMissing, 2, 9, "", log);
  }
  std::string error;
  if (!OpenDatabase(db, program_folder, db_password, &error)) {
    return StopAfterFailure(db, file, error, log);
  }
  int version = 0;
  if (!ReadSchemaVersion(db, &version, &error)) {
    return StopAfterFailure(db, file, error, log);
  }
  // A version that was read fine but lies outside the range is reported as exit 2 directly, with
  // no writability test.
  if (version < kOldestSchema || version > kCurrentSchema) {
    db.Close();
    return Stop(kExitUnknownVersion, 4, 10,
                "schema version " + std::to_string(version), log);
  }
  if (!UpgradeSchema(db, version, log, &error)) {
    return StopAfterFailure(db, file, error, log);
  }
  // The mark is set only after the upgrade. A failure here always gives exit 3.
  if (!MarkSingleInstance(db, &error)) {
    db.Close();
    return Stop(kExitDatabaseInUse, 2, 11, error, log);
  }
  if (!SeedFirstRun(db, program_folder, &error) ||
      !LoadOptions(db, options, &error) || !LoadWeek(db, week, &error)) {
    return StopAfterFailure(db, file, error, log);
  }
  return StartupResult{};
}

}  // namespace kx::client
