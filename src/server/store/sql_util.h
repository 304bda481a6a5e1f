// Server data store: helpers shared by the operations (statement runs under
// a guard, dates in the stored form, column width checks).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/statement.h"
#include "server/store/result.h"

namespace kx::server {

// Widths the schema gives and the engine does not enforce.
inline constexpr std::size_t kPathWidth = 255;
inline constexpr std::size_t kKeyWidth = 256;

// Current local time in the stored form "yyyy-mm-dd hh:mm:ss.zzz", which
// sorts in time order.
std::string NowStamp();

// The statement's error as a failed status, naming what was being done.
Status StatementFailure(const db::Statement& st, std::string_view what);

// Prepares and runs a statement without parameters.
Status ExecPlain(db::Statement& st, std::string_view sql);

// Fails when value is longer than width, naming the column.
Status CheckWidth(std::string_view column, std::string_view value,
                  std::size_t width);

}  // namespace kx::server
