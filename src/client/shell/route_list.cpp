/*
 * Keeps the ordered server routes for connecting, a 1-based position and an attempt counter per
 * route. CountAttempt advances through the list, Current reads it and Succeeded resets the
 * counter.
 */
#include "client/shell/route_list.h"

namespace kx::client {

void RouteList::Load(const std::vector<ServerRow>& rows) {
  routes_.clear();
  for (const ServerRow& row : rows) {
    // Rows past kMaxRoutes are dropped.
    if (routes_.size() == kMaxRoutes) break;
    routes_.push_back({row.ip, row.port, 0, row.ras, row.ras_connection});
  }
  position_ = 1;
}

bool RouteList::CountAttempt(int32_t try_count) {
  if (position_ > size()) return false;
  ServerRoute& route = routes_[position_ - 1];
  // Example with try_count 2: the first two calls leave the route at 1 and then 2 attempts. The
  // third call makes it 3, so the position moves on and the next route starts at 1 attempt.
  if (++route.attempts > try_count) {
    ++position_;
    if (position_ <= size()) ++routes_[position_ - 1].attempts;
  }
  return position_ <= size();
}

const ServerRoute* RouteList::Current() const {
  if (position_ < 1 || position_ > size()) return nullptr;
  return &routes_[position_ - 1];
}

void RouteList::Succeeded() {
  if (position_ >= 1 && position_ <= size())
    routes_[position_ - 1].attempts = 0;
}

bool RouteList::LastAttemptOfLastRoute(int32_t try_count) const {
  const ServerRoute* route = Current();
  return route && route->attempts == try_count && position_ == size();
}

}  // namespace kx::client
