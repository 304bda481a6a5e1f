// Server session: at most one running session per account. A session of an
// account that connects again ends the earlier one (as if its connection
// broke) and waits until it has finished.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "net/connection.h"

namespace kx::server {

class AccountSessions {
 public:
  // Registers `connection` as the session of `account`. When another session
  // of the account runs, its connection is shut down and this call waits
  // until it has left; returns true in that case. Throws net::NetError when
  // `connection` itself is shut down while waiting (the listener stops).
  bool Enter(std::int64_t account, net::Connection* connection);
  // Removes the registration made by Enter (no-op when not registered).
  void Leave(std::int64_t account, net::Connection* connection);

 private:
  std::mutex mutex_;
  std::condition_variable left_;
  std::map<std::int64_t, net::Connection*> running_;
};

// Enter/Leave for the scope of a session.
class AccountSessionScope {
 public:
  explicit AccountSessionScope(AccountSessions* sessions)
      : sessions_(sessions) {}
  ~AccountSessionScope() {
    if (sessions_ != nullptr && account_ != 0) {
      sessions_->Leave(account_, connection_);
    }
  }
  AccountSessionScope(const AccountSessionScope&) = delete;
  AccountSessionScope& operator=(const AccountSessionScope&) = delete;

  bool Enter(std::int64_t account, net::Connection* connection) {
    if (sessions_ == nullptr) return false;
    bool replaced = sessions_->Enter(account, connection);
    account_ = account;
    connection_ = connection;
    return replaced;
  }

 private:
  AccountSessions* sessions_;
  std::int64_t account_ = 0;
  net::Connection* connection_ = nullptr;
};

}  // namespace kx::server
