// Client shell: the route list — the checked server entries in order, the
// current position and the attempts counted on each route.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/store/client_database.h"

namespace kx::client {

struct ServerRoute {
  std::string ip;
  int32_t port = 0;
  int32_t attempts = 0;
  bool ras = false;
  std::string ras_connection;
};

inline constexpr std::size_t kMaxRoutes = 100;

class RouteList {
 public:
  // LoadRoutes: the rows in order (at most kMaxRoutes), position 1, every
  // attempt counter 0.
  void Load(const std::vector<ServerRow>& rows);

  // Attempt counting of a connection start (with reconnect on): the current
  // route's attempts += 1; past `try_count` the position moves on and the
  // next route's attempts += 1. False when the position is now past the last
  // route (the list is exhausted).
  bool CountAttempt(int32_t try_count);

  // The route at the position; nullptr when there is none.
  const ServerRoute* Current() const;
  // A complete exchange: the current route's attempts := 0.
  void Succeeded();
  // The current route's attempts equal try_count and it is the last route.
  bool LastAttemptOfLastRoute(int32_t try_count) const;

  int position() const { return position_; }
  int size() const { return static_cast<int>(routes_.size()); }
  const std::vector<ServerRoute>& routes() const { return routes_; }

 private:
  std::vector<ServerRoute> routes_;
  int position_ = 1;  // 1-based
};

}  // namespace kx::client
