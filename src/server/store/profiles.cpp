/*
 * Keeps at most one waiting settings text per account in the settings table. Storing deletes the
 * account's rows and then inserts the new text, fetching reads the row with the lowest i, and
 * deleting removes the account's rows. Each function holds the shared query statement's lock for
 * its whole run, so a store's delete and insert do not interleave with another caller's use of
 * that statement. A failed statement comes back as a failed Status that names the operation.
 */
#include "server/store/profiles.h"

#include "server/store/sql_util.h"

namespace kx::server {

Status StoreSettingsProfile(db::DataModule& dm, int64_t account,
                            std::string_view text) {
  auto q = dm.Query().Lock();
  // The delete runs first so that the insert leaves the account with a single row.
  if (!q->Prepare("delete from settings where useridx=:i"))
    return StatementFailure(*q, "storing the profile");
  q->SetInt(":i", account);
  if (!q->Exec()) return StatementFailure(*q, "storing the profile");
  if (!q->Prepare("insert into settings (textbody,useridx) values "
                  "(:textbody,:useridx)"))
    return StatementFailure(*q, "storing the profile");
  q->SetText(":textbody", text);
  q->SetInt(":useridx", account);
  if (!q->Exec()) return StatementFailure(*q, "storing the profile");
  return {};
}

Result<std::optional<std::string>> FetchSettingsProfile(db::DataModule& dm,
                                                        int64_t account) {
  auto q = dm.Query().Lock();
  if (!q->Prepare("select textbody from settings where useridx=:i "
                  "order by i"))
    return StatementFailure(*q, "reading the profile");
  q->SetInt(":i", account);
  if (!q->Open()) return StatementFailure(*q, "reading the profile");
  // When no row matches, the result is an empty optional, which callers can tell apart from a
  // failed read.
  if (q->Eof()) return std::optional<std::string>();
  return std::optional<std::string>(q->Text("textbody"));
}

Status DeleteSettingsProfile(db::DataModule& dm, int64_t account) {
  auto q = dm.Query().Lock();
  if (!q->Prepare("delete from settings where useridx=:i"))
    return StatementFailure(*q, "deleting the profile");
  q->SetInt(":i", account);
  if (!q->Exec()) return StatementFailure(*q, "deleting the profile");
  return {};
}

}  // namespace kx::server
