/*
 * Writes the account export file. ExportAccounts resolves the file to its full path, deletes any
 * old copy, then reads each chosen account and appends the lines ExportBlock builds for it. Blocks
 * are numbered over the accounts that still exist. Each block is a numbered header followed by
 * main, security and contact sections, whose lines are Messages texts formatted with the value.
 * The file is created private just before the first block, so no file is made when none of the
 * accounts exist.
 */
#include "server/admin/account_export.h"

#include <filesystem>
#include <system_error>

#include "common/filetools.h"
#include "common/host_text.h"
#include "common/ini_file.h"
#include "common/language.h"
#include "server/admin/account_details.h"

namespace kx::server {
namespace {

const std::string kEquals(80, '=');
const std::string kHyphens(37, '-');

std::string Label(int n, const std::string& value) {
  return kx::FormatMessage(kx::Messages(n), value);
}

// Messages63 is the yes text and Messages64 the no text.
std::string YesNo(bool b) { return kx::Messages(b ? 63 : 64); }

}  // namespace

std::vector<std::string> ExportBlock(const Account& a, int n) {
  std::vector<std::string> lines = {
      kEquals,
      "# " + std::to_string(n),
      kEquals,
      kx::Messages(53),
      kHyphens,
      Label(54, a.name),
      Label(55, a.registered),
      Label(56, a.lastaccess.value_or("")),
      Label(57, a.login),
      Label(58, a.psw),
      Label(59, a.in_folder),
      Label(60, a.out_folder),
      Label(61, a.inbuf_folder),
      Label(62, a.outbuf_folder),
      Label(65, YesNo(a.logging)),
      Label(66, a.logfilename),
      "",
      kx::Messages(67),
      kHyphens,
      Label(68, a.ip),
      Label(69, YesNo(a.lockip)),
      YesNo(a.lockip),
      Label(70, a.mac),
      Label(71, YesNo(a.lockmac)),
      Label(72, YesNo(a.encrypted)),
  };
  if (a.encrypted) {
    lines.push_back(Label(73, CipherName(a.encryptmethod)));
    lines.push_back(Label(74, a.encryptpassword));
  }
  lines.push_back("");
  lines.push_back(kx::Messages(75));
  lines.push_back(kHyphens);
  const std::string* contact[] = {&a.fio,       &a.phone1,  &a.phone2,
                                  &a.phone_mob, &a.address, &a.notes};
  // Contact labels are consecutive: fio uses Messages76 and notes uses Messages81.
  for (int k = 0; k < 6; ++k) lines.push_back(Label(76 + k, *contact[k]));
  lines.push_back("");
  return lines;
}

std::string FullPath(const std::string& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(kx::HostPath(path), ec);
  // A path that cannot be made absolute is returned unchanged; a result SystemPath cannot give
  // back also falls back to the input.
  if (ec) return path;
  return kx::SystemPath(absolute.lexically_normal()).value_or(path);
}

Result<std::string> ExportAccounts(db::DataModule& dm,
                                   const std::vector<int64_t>& accounts,
                                   const std::string& file) {
  const std::string full = FullPath(file);
  kx::DeleteFileIfExists(full);
  int n = 0;
  for (int64_t i : accounts) {
    auto row = ReadAccount(dm, i);
    if (!row) return row.status();
    // A vanished account is skipped without taking a number: exporting 5, 9 and 12 with 9 gone
    // writes blocks #1 and #2.
    if (!row->has_value()) continue;
    // The file holds passwords and keys: readable by its owner only.
    if (n == 0) kx::CreatePrivateFile(full);
    for (const std::string& line : ExportBlock(**row, ++n)) {
      kx::AppendLine(full, line);
    }
  }
  return kx::FormatMessage(kx::Messages(52), full);
}

}  // namespace kx::server
