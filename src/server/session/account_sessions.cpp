// Server session: one running session per account.
#include "server/session/account_sessions.h"

#include <chrono>

namespace kx::server {

bool AccountSessions::Enter(std::int64_t account, net::Connection* connection) {
  std::unique_lock lock(mutex_);
  bool replaced = false;
  for (;;) {
    auto it = running_.find(account);
    if (it == running_.end()) break;
    if (it->second != connection) {
      it->second->Shutdown();
      replaced = true;
    }
    // The 100 ms timeout lets the loop notice that this connection was shut down, even when no
    // Leave ever wakes it.
    left_.wait_for(lock, std::chrono::milliseconds(100));
    if (!connection->IsOpen()) {
      throw net::NetError(net::NetError::Kind::kBroken, "connection closed");
    }
  }
  running_[account] = connection;
  return replaced;
}

void AccountSessions::Leave(std::int64_t account, net::Connection* connection) {
  std::lock_guard lock(mutex_);
  auto it = running_.find(account);
  // Only the connection that registered may remove the entry, so a replaced session that leaves
  // late cannot drop its successor's registration.
  if (it != running_.end() && it->second == connection) {
    running_.erase(it);
    left_.notify_all();
  }
}

}  // namespace kx::server
