/*
 * Runs the database checks of server start-up and turns each failure into an exit code, a caption,
 * a text and the engine's detail to show. OpenAndUpgradeDatabase checks that the file exists,
 * opens it, reads the schema version and upgrades older versions step by step, logging each
 * version reached. CheckDatabaseWritable runs the write test afterwards. A default
 * DatabaseStartUp, with exit code 0, means start-up goes on.
 */
#include "server/store/startup_db.h"

#include "common/filetools.h"
#include "common/host_text.h"
#include "common/language.h"
#include "server/store/schema.h"
#include "server/store/store_settings.h"

namespace kx::server {

namespace {

DatabaseStartUp Failure(int code, std::string caption, std::string text,
                        std::string detail = {}) {
  return {code, std::move(caption), std::move(text), std::move(detail)};
}

void Emit(const StoreLogFn& log, const std::string& text) {
  // Every line is logged with stamp and show set, and an empty log function drops it.
  if (log) log(text, true, true);
}

}  // namespace

DatabaseStartUp OpenAndUpgradeDatabase(db::DataModule& dm,
                                       const std::string& program_folder,
                                       const std::string& password,
                                       ServerOptions* record,
                                       const StoreLogFn& log) {
  const std::string file = program_folder + "kestrix.abs";
  // A missing file stops start-up before any open is attempted, and the open itself only accepts
  // an existing file.
  if (!FileExists(file)) return Failure(1, Messages(51), Errors(11));

  std::string error;
  if (!dm.base().Open(HostPath(file), password,
                      db::Database::Mode::kOpenExisting, &error)) {
    return Failure(2, Messages(51),
                   "The database " + file +
                       " cannot be opened with the password of the setting " +
                       kDatabasePasswordSetting + ".",
                   error);
  }
  Result<int> version = ReadSchemaVersion(dm);
  if (!version) return Failure(2, Messages(82), Errors(12), version.error());
  // Zero, negative values and anything above kSchemaVersion stop with exit 2 before any upgrade
  // writes.
  if (*version < 1 || *version > kSchemaVersion)
    return Failure(2, Messages(82), Errors(12));
  if (*version < kSchemaVersion) {
    // The callback formats Messages(3) with each version reached; for example, an upgrade from 6
    // logs it for 7 and then 8.
    Status s = UpgradeSchema(dm, *version, program_folder, record, [&](int v) {
      Emit(log, FormatMessage(Messages(3), v));
    });
    if (!s) return Failure(3, Messages(51), Errors(13), s.error());
  }
  Emit(log, Messages(4));
  return {};
}

DatabaseStartUp CheckDatabaseWritable(db::DataModule& dm,
                                      const StoreLogFn& log) {
  std::string error;
  if (!WriteTest(dm, &error))
    return Failure(3, Messages(51), Errors(13), error);
  Emit(log, Messages(5));
  return {};
}

}  // namespace kx::server
