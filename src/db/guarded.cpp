/*
 * Locks guarded statements with per-thread bookkeeping. Each thread keeps a list of the objects it
 * holds, and CheckOrder compares that list with the object being taken. A violation calls the
 * installed handler and then aborts. The StatementGuard returned by Lock or TryLock gives access
 * to the statement and unlocks on destruction; unlocking closes the statement and removes it from
 * the list.
 */
#include "db/guarded.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace kx::db {

namespace {

thread_local WaitHook wait_hook;
// Guarded objects the calling thread holds, in the order taken.
thread_local std::vector<const GuardedStatement*> held;

std::mutex handler_mutex;
OrderViolationHandler violation_handler;

[[noreturn]] void Violation(const char* what) {
  {
    std::lock_guard<std::mutex> lock(handler_mutex);
    if (violation_handler) violation_handler(what);
  }
  std::fprintf(stderr, "statement lock order violated: %s\n", what);
  std::abort();
}

}  // namespace

WaitHook SetWaitHook(WaitHook hook) {
  WaitHook old = std::move(wait_hook);
  wait_hook = std::move(hook);
  return old;
}

void SetOrderViolationHandler(OrderViolationHandler handler) {
  std::lock_guard<std::mutex> lock(handler_mutex);
  violation_handler = std::move(handler);
}

StatementGuard::StatementGuard(StatementGuard&& other) noexcept
    : owner_(other.owner_) {
  // The source gives up its owner, so only the new guard unlocks.
  other.owner_ = nullptr;
}

StatementGuard::~StatementGuard() { Release(); }

Statement& StatementGuard::operator*() const { return owner_->statement_; }
Statement* StatementGuard::operator->() const { return &owner_->statement_; }

void StatementGuard::Release() {
  if (owner_) {
    owner_->Unlock();
    owner_ = nullptr;
  }
}

bool GuardedStatement::HeldByThisThread() const {
  return std::find(held.begin(), held.end(), this) != held.end();
}

void GuardedStatement::CheckOrder() const {
  for (const GuardedStatement* other : held) {
    if (other == this) Violation("object taken twice by one thread");
    // Within one group, objects must be taken in rising rank: holding rank 2 and then taking rank
    // 1 aborts, while taking 1 and then 2 is allowed.
    if (other->group_ == group_ && other->rank_ > rank_)
      Violation("second object taken while holding the main one");
  }
}

void GuardedStatement::MarkHeld() { held.push_back(this); }

StatementGuard GuardedStatement::Lock() {
  CheckOrder();
  if (!wait_hook) {
    mutex_.lock();
  } else {
    // With a wait hook set, the thread polls instead of blocking: it tries the lock, runs the
    // hook, tries again, and then sleeps 1 ms.
    while (!mutex_.try_lock()) {
      wait_hook();
      if (mutex_.try_lock()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  MarkHeld();
  return StatementGuard(this);
}

std::optional<StatementGuard> GuardedStatement::TryLock() {
  CheckOrder();
  if (!mutex_.try_lock()) return std::nullopt;
  MarkHeld();
  return StatementGuard(this);
}

void GuardedStatement::Unlock() {
  statement_.Close();
  held.erase(std::find(held.begin(), held.end(), this));
  mutex_.unlock();
}

}  // namespace kx::db
