/*
 * Builds what the accounts window shows of one account: one DetailField per users column, in a
 * fixed order, each with its page, label key, stored text, shown text and visibility. The text and
 * flag lambdas make fields whose shown text equals the stored text. send_action, encryptmethod and
 * sync_action are built directly so their shown text is the list item or the cipher name.
 * Visibility follows the account's own values: the archive folder for action 2, the log file while
 * logging, and the cipher and key while encrypted.
 */
#include "server/admin/account_details.h"

#include <iterator>

#include "common/host_text.h"
#include "common/language.h"

namespace kx::server {
namespace {

// The position is the stored encryptmethod value, so method 3 is shown as "Rijndael 128 (AES)".
constexpr const char* kCipherNames[] = {
    "Blowfish",           "DES Single", "DES Triple",  "Rijndael 128 (AES)",
    "Rijndael 256 (AES)", "Square",     "Twofish 128", "Twofish 256"};

// Booleans appear as "1"/"0" in both the stored and the shown text.
std::string Flag(bool b) { return b ? "1" : "0"; }

// Built-in item texts, used while the language file lacks their keys.
constexpr const char* kActionItems[] = {"Удалять из исходного каталога",
                                        "Оставлять в исходном каталоге",
                                        "Переносить в архив"};
constexpr const char* kSyncItems[] = {
    "Синхронизация файлов отключена", "Синхронизация по контрольным суммам",
    "Синхронизация по дате/времени создания файлов"};

// The text of item `index` of a three-item list whose first item has the
// language key "AddUserForm" + first; empty for an index outside the list.
std::string ItemText(int first, const char* const (&defaults)[3], int index) {
  // Keys follow the index. For actions first is 18, so action 2 looks up AddUserForm20. An empty
  // language text falls back to the built-in item passed through kx::U.
  if (index < 0 || index >= 3) return {};
  std::string text = kx::Lang("AddUserForm" + std::to_string(first + index));
  return text.empty() ? kx::U(defaults[index]) : text;
}

}  // namespace

std::string CipherName(int method) {
  // The bound comes from the table's size, so -1, 8 or any larger value yields empty text instead
  // of an out-of-range read.
  if (method < 0 || method >= static_cast<int>(std::size(kCipherNames))) {
    return {};
  }
  return kCipherNames[method];
}

std::vector<DetailField> AccountDetails(const Account& a) {
  // Only action 2 (archive) makes the archive folder visible; actions 0 and 1 hide it.
  const bool archive = a.send_action == 2;
  auto text = [](const char* column, int page, const char* label,
                 const std::string& value, bool visible = true,
                 bool secret = false) {
    return DetailField{column, page, label, value, value, visible, secret};
  };
  auto flag = [](const char* column, int page, const char* label, bool b) {
    return DetailField{column, page, label, Flag(b), Flag(b), true, false};
  };
  // Fields with an empty label key (i, blocked, last_returncode) carry values without a label. A
  // lastaccess that was never set shows as empty.
  std::vector<DetailField> fields = {
      text("i", 0, "", std::to_string(a.i)),
      text("name", 0, "AddUserForm9", a.name),
      text("login", 0, "AddUserForm10", a.login),
      text("psw", 0, "AddUserForm11", a.psw, true, true),
      text("in_folder", 0, "AddUserForm13", a.in_folder),
      text("out_folder", 0, "AddUserForm14", a.out_folder),
      text("inbuf_folder", 0, "AddUserForm15", a.inbuf_folder),
      text("outbuf_folder", 0, "AddUserForm16", a.outbuf_folder),
      DetailField{"send_action", 0, "AddUserForm17",
                  std::to_string(a.send_action),
                  ItemText(18, kActionItems, a.send_action), true, false},
      text("arc_folder", 0, "AddUserForm21", a.arc_folder, archive),
      flag("logging", 0, "AddUserForm22", a.logging),
      text("logfilename", 0, "AddUserForm23", a.logfilename, a.logging),
      flag("log_screen", 0, "UsersForm19", a.log_screen),
      text("registered", 0, "UsersForm15", a.registered),
      text("lastaccess", 0, "UsersForm16", a.lastaccess.value_or("")),
      text("ip", 1, "AddUserForm24", a.ip),
      flag("lockip", 1, "AddUserForm26", a.lockip),
      text("mac", 1, "AddUserForm25", a.mac),
      flag("lockmac", 1, "AddUserForm26", a.lockmac),
      flag("encrypted", 1, "AddUserForm27", a.encrypted),
      DetailField{"encryptmethod", 1, "AddUserForm28",
                  std::to_string(a.encryptmethod), CipherName(a.encryptmethod),
                  a.encrypted, false},
      text("encryptpassword", 1, "AddUserForm29", a.encryptpassword,
           a.encrypted, true),
      DetailField{"sync_action", 2, "AddUserForm30",
                  std::to_string(a.sync_action),
                  ItemText(31, kSyncItems, a.sync_action), true, false},
      text("fio", 3, "AddUserForm34", a.fio),
      text("phone1", 3, "AddUserForm35", a.phone1),
      text("phone2", 3, "AddUserForm36", a.phone2),
      text("phone_mob", 3, "AddUserForm37", a.phone_mob),
      text("address", 3, "AddUserForm38", a.address),
      text("notes", 3, "AddUserForm39", a.notes),
      flag("blocked", 0, "", a.blocked),
      text("last_returncode", 0, "", std::to_string(a.last_returncode)),
  };
  return fields;
}

}  // namespace kx::server
