// Server shell: the shell's backend on this host — the server database and
// its store operations, the language tables, kestrix.ini, net_disks.ini and
// the file systems of the account folders.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "db/guarded.h"
#include "server/log/server_log.h"
#include "server/shell/net_disks.h"
#include "server/shell/shell_ports.h"
#include "server/store/masks.h"
#include "server/store/options.h"

namespace kx::server {

class StoreBackend : public ShellBackend {
 public:
  // program_folder: CP1251 with a trailing "/". mounter: connects the drives
  // of net_disks.ini (CifsMounter on a real host).
  StoreBackend(db::DataModule& dm, ServerLog& log, std::string program_folder,
               DriveMounter& mounter);

  // The enabled packing masks loaded at start-up (read by sessions).
  PackingMasks Masks() const;

  void MapNetDrives() override;
  void ClearBusyFlags() override {}
  std::string ApplyConfiguredLanguage() override;
  StartUpStep OpenAndUpgradeDatabase() override;
  void SeedFirstRun() override;
  void LoadOptions() override;
  void LoadPackingMasks() override;
  std::vector<std::string> LoadHistory() override;
  void StoreHistory(const std::vector<std::string>& items) override;
  std::string LoadLastReportDay() override;
  StartUpStep CheckWritable() override;

  ShellOptions Options() const override;
  void SetConfirmExitInMemory(bool on) override;

  std::vector<AccountFolderSet> AccountFolders() override;
  std::vector<std::string> DriveFolders() override;
  std::vector<ReportRow> ReadReportRowsAndMarkDay() override;
  void ResetReturnCodes() override;

  bool FolderExists(const std::string& folder) override;
  void ReplaceFile(const std::string& path, std::string_view text) override;
  bool HasFreeSpace(const std::string& folder) override;
  std::vector<std::string> DistinctFileSystems(
      const std::vector<std::string>& folders) override;

  LocalTime Now() override;
  std::string FormatTime(const LocalTime& t, std::string_view picture) override;

  std::string Message(int n) override;
  std::string Error(int n) override;
  std::string Text(std::string_view key) override;
  std::string Format(std::string_view pattern,
                     const std::vector<TextArg>& args) override;

 private:
  // A database failure outside start-up's exit rules: logged, then the
  // shell goes on with what it has.
  void Report(const std::string& what, const std::string& error);
  void StoreLog(const std::string& text, bool stamp, bool show);

  db::DataModule& dm_;
  ServerLog& log_;
  std::string folder_;
  DriveMounter& mounter_;
  mutable std::mutex masks_mutex_;
  PackingMasks masks_;
};

}  // namespace kx::server
