// Client data store: the route list of the options window (add, edit,
// delete, reorder, tick); every action changes the servers table at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/store/client_database.h"
#include "db/database.h"

namespace kx::client {

// The line of a route: for a dial-up route Messages76 + " (\"" + entry +
// "\") " in front, then "IP " + address + ", " + Messages75 + " " + port.
std::string ServerListLine(const ServerRow& row);

// OK of the add-server dialog is possible: a valid dotted quad, a port of
// digits in 1..65535 and, for a dial-up route, a picked entry.
bool AddServerInputValid(const std::string& ip, const std::string& port_text,
                         bool ras, const std::string& ras_connection);

enum class RouteEdit {
  kDone,
  kUnchanged,  // edit: nothing differs from the stored route
  kDuplicate,  // add: "Такой сервер уже есть в списке!"; edit: Errors7
  kFailed,     // the database refused; see *error
};

// Adds a checked route after the last one unless an identical route
// (address, port, dial-up flag and entry) exists. The entry of a direct
// route is stored empty. *new_key receives the row key.
RouteEdit AddRoute(db::Database& db, const std::string& ip, int32_t port,
                   bool ras, const std::string& ras_connection,
                   int64_t* new_key, std::string* error = nullptr);

// Changes route `key` unless nothing changed or another route is identical.
RouteEdit EditRoute(db::Database& db, int64_t key, const std::string& ip,
                    int32_t port, bool ras, const std::string& ras_connection,
                    std::string* error = nullptr);

// Moves the line at `index` of the list (keys in list order) one place up or
// down and stores every line's new position counted from 0. Moving the first
// line up or the last down changes nothing and returns false.
bool MoveRoute(db::Database& db, std::vector<int64_t>& keys, size_t index,
               bool up, std::string* error = nullptr);

// The text the add-server dialog shows for a duplicate on add.
std::string DuplicateRouteText();

}  // namespace kx::client
