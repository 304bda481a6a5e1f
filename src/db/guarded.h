// The two shared statement objects of a process, each behind its own guard.
// Rule: the second object (`Q`) may be held while the main one (`Query`) is
// taken, never the reverse; a thread breaking the rule, or taking an object
// it already holds, is stopped by the order check.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "db/database.h"
#include "db/statement.h"

namespace kx::db {

// Called repeatedly while the calling thread waits for a guard; the window
// thread installs one that processes pending events. Per thread; an empty
// function removes it. The previous hook is returned.
using WaitHook = std::function<void()>;
WaitHook SetWaitHook(WaitHook hook);

// Called on a lock-order violation before the process aborts (tests may log).
using OrderViolationHandler = std::function<void(const char* what)>;
void SetOrderViolationHandler(OrderViolationHandler handler);

class GuardedStatement;

// Holds one guarded statement object; releases it (closing its open result)
// on every path out of the scope.
class StatementGuard {
 public:
  StatementGuard(StatementGuard&& other) noexcept;
  StatementGuard& operator=(StatementGuard&&) = delete;
  StatementGuard(const StatementGuard&) = delete;
  ~StatementGuard();

  Statement& operator*() const;
  Statement* operator->() const;
  // Releases early; the guard is empty afterwards.
  void Release();

 private:
  friend class GuardedStatement;
  explicit StatementGuard(GuardedStatement* owner) : owner_(owner) {}
  GuardedStatement* owner_;
};

class GuardedStatement {
 public:
  // rank 0 = second (taken first), 1 = main. `group` ties the pair together.
  GuardedStatement(Database& db, const void* group, int rank, const char* name)
      : statement_(db), group_(group), rank_(rank), name_(name) {}
  GuardedStatement(const GuardedStatement&) = delete;
  GuardedStatement& operator=(const GuardedStatement&) = delete;

  // Waits (calling the thread's wait hook, if any) and takes the object.
  StatementGuard Lock();
  // Takes the object only when free.
  std::optional<StatementGuard> TryLock();
  // True when the calling thread holds this object.
  bool HeldByThisThread() const;

  const char* name() const { return name_; }

 private:
  friend class StatementGuard;
  void CheckOrder() const;
  void MarkHeld();
  void Unlock();

  std::mutex mutex_;
  Statement statement_;
  const void* group_;
  int rank_;
  const char* name_;
};

// The connection of a program with its two statement objects: `Query` (main)
// and `Q` (second).
class DataModule {
 public:
  DataModule() : query_(base_, this, 1, "Query"), q_(base_, this, 0, "Q") {}
  DataModule(const DataModule&) = delete;
  DataModule& operator=(const DataModule&) = delete;

  Database& base() { return base_; }
  GuardedStatement& Query() { return query_; }
  GuardedStatement& Q() { return q_; }

 private:
  Database base_;
  GuardedStatement query_;
  GuardedStatement q_;
};

}  // namespace kx::db
