/*
 * Implements the route list actions: formatting a line, checking add-dialog input, and add, edit
 * and move. Add, edit and move write the servers table at once and report a RouteEdit outcome.
 * Duplicate checks compare address, port, dial-up flag and entry. The entry is forced empty for
 * direct routes, so a leftover entry text never makes two direct routes differ.
 */
#include "client/store/route_editing.h"

#include <utility>

#include "client/store/store_text.h"
#include "common/filetools.h"
#include "common/host_text.h"

namespace kx::client {

std::string ServerListLine(const ServerRow& row) {
  std::string line;
  if (row.ras) {
    line = Message(76) + " (\"" + row.ras_connection + "\") ";
  }
  return line + "IP " + row.ip + ", " + Message(75) + " " +
         std::to_string(row.port);
}

bool AddServerInputValid(const std::string& ip, const std::string& port_text,
                         bool ras, const std::string& ras_connection) {
  // Capping the port text at 5 characters keeps the int from overflowing. "65536" passes the
  // length check but fails the range check, while "00080" gives 80.
  if (!IsValidIPv4(ip) || port_text.empty() || port_text.size() > 5) {
    return false;
  }
  int port = 0;
  for (char c : port_text) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return false;
  return !ras || !ras_connection.empty();
}

RouteEdit AddRoute(db::Database& db, const std::string& ip, int32_t port,
                   bool ras, const std::string& ras_connection,
                   int64_t* new_key, std::string* error) {
  const std::string entry = ras ? ras_connection : std::string();
  std::string e;
  // ServerExists reports failure only through e. Checking e before exists keeps a failed lookup
  // from being taken as "no duplicate".
  const bool exists = ServerExists(db, ip, port, ras, entry, &e);
  if (!e.empty()) {
    if (error) *error = e;
    return RouteEdit::kFailed;
  }
  if (exists) return RouteEdit::kDuplicate;
  // A key of 0 from AddServer means failure; *error has been set by it.
  const int64_t key = AddServer(db, ip, port, ras, entry, error);
  if (key == 0) return RouteEdit::kFailed;
  if (new_key) *new_key = key;
  return RouteEdit::kDone;
}

RouteEdit EditRoute(db::Database& db, int64_t key, const std::string& ip,
                    int32_t port, bool ras, const std::string& ras_connection,
                    std::string* error) {
  const std::string entry = ras ? ras_connection : std::string();
  auto old = ReadServer(db, key, error);
  if (!old) return RouteEdit::kFailed;
  // Returning kUnchanged here, before the duplicate check, keeps an unchanged route from matching
  // itself as a duplicate.
  if (old->ip == ip && old->port == port && old->ras == ras &&
      old->ras_connection == entry) {
    return RouteEdit::kUnchanged;
  }
  std::string e;
  const bool exists = ServerExists(db, ip, port, ras, entry, &e);
  if (!e.empty()) {
    if (error) *error = e;
    return RouteEdit::kFailed;
  }
  if (exists) return RouteEdit::kDuplicate;
  return UpdateServer(db, key, ip, port, ras, entry, error)
             ? RouteEdit::kDone
             : RouteEdit::kFailed;
}

bool MoveRoute(db::Database& db, std::vector<int64_t>& keys, size_t index,
               bool up, std::string* error) {
  if (index >= keys.size()) return false;
  if (up && index == 0) return false;
  if (!up && index + 1 >= keys.size()) return false;
  // The caller's vector is swapped before anything is stored and stays swapped even if storing
  // fails. For keys [7, 4, 9], moving index 2 up gives [7, 9, 4].
  std::swap(keys[index], keys[up ? index - 1 : index + 1]);
  db::Transaction tx(db);
  if (!tx.ok()) {
    if (error) *error = db.LastError();
    return false;
  }
  // Every position is rewritten as 0..n-1 in one transaction, which closes any gaps left by
  // deleted routes. For [7, 9, 4] this stores 7→0, 9→1 and 4→2.
  for (size_t i = 0; i < keys.size(); ++i) {
    if (!SetServerOrder(db, keys[i], static_cast<int32_t>(i), error)) {
      return false;
    }
  }
  return tx.Commit(error);
}

std::string DuplicateRouteText() {
  return U("Такой сервер уже есть в списке!");
}

}  // namespace kx::client
