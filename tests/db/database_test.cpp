/*
 * Checks the database layer against a fresh file per test: the fixture creates a store opened with
 * the key "secret" and a users table through the DataModule's base database. The tests then work
 * through the module's two guarded statements, Query and Q. They cover the key check on open,
 * named parameter binding and typed column reads, error texts, and transaction rollback. They also
 * cover the lock rules: a guard is released on every exit, a wait hook runs while a lock is busy,
 * and taking Q after Query, or Q twice, aborts the process.
 */
#include "db/database.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "db/guarded.h"
#include "db/statement.h"
#include "support/temp_dir.h"

namespace kx::db {
namespace {

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.path() / "t.abs";
    std::string error;
    ASSERT_TRUE(
        dm_.base().Open(file_, "secret", Database::Mode::kCreate, &error))
        << error;
    ASSERT_TRUE(dm_.base().ExecScript(
        "create table users (i integer primary key autoincrement, "
        "login varchar(255), blocked integer, body blob, x real)"));
  }
  test::TempDir dir_;
  std::filesystem::path file_;
  DataModule dm_;
};

TEST_F(DbTest, KeyProtectsTheFile) {
  dm_.base().Close();
  struct Case {
    const char* key;
    bool opens;
  } cases[] = {{"secret", true}, {"Zq9x7", false}, {"", false}};
  for (const auto& c : cases) {
    Database db;
    std::string error;
    EXPECT_EQ(db.Open(file_, c.key, Database::Mode::kOpenExisting, &error),
              c.opens)
        << c.key;
    // A wrong key fails with an error that mentions the password but never contains the key; for
    // the empty key "@@" is searched instead, because find("") always returns 0.
    if (!c.opens) {
      EXPECT_NE(error.find("password"), std::string::npos) << error;
      EXPECT_EQ(error.find(c.key[0] ? c.key : "@@"), std::string::npos);
    }
  }
  Database missing;
  std::string error;
  // Opening a missing file in kOpenExisting mode fails and leaves no file behind.
  EXPECT_FALSE(missing.Open(dir_.path() / "none.abs", "secret",
                            Database::Mode::kOpenExisting, &error));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "none.abs"));
}

TEST_F(DbTest, NamedParametersAndTypedReads) {
  auto q = dm_.Query().Lock();
  ASSERT_TRUE(
      q->Prepare("insert into users (login, blocked, body, x) values "
                 "(:login, :blocked, :body, :x)"));
  const std::string quote_login = "o'hara\"; drop table users; --";
  const std::string body("a\0b\xff", 4);
  // Parameter names work with or without the leading colon; values are bound, so the quotes and
  // SQL in the login are stored as text, and the blob keeps its NUL and 0xFF bytes.
  q->SetText(":login", quote_login);
  q->SetBool("blocked", true);
  q->SetBlob(":body", body);
  q->SetReal(":x", 2.5);
  ASSERT_TRUE(q->Exec()) << q->error();
  EXPECT_EQ(q->Changes(), 1);
  EXPECT_EQ(q->LastInsertId(), 1);
  // Exec runs the same prepared statement again with only login and body rebound.
  q->SetText(":login", "second");
  q->SetNull(":body");
  ASSERT_TRUE(q->Exec());

  ASSERT_TRUE(q->Prepare("select * from users order by i"));
  ASSERT_TRUE(q->Open());
  ASSERT_FALSE(q->Eof());
  // Column names match regardless of case; an unknown column reads as empty text and is named in
  // error().
  EXPECT_EQ(q->Text("LOGIN"), quote_login);
  EXPECT_TRUE(q->Bool("blocked"));
  EXPECT_EQ(q->Blob("body"), body);
  EXPECT_DOUBLE_EQ(q->Real("x"), 2.5);
  EXPECT_TRUE(q->Next());
  EXPECT_EQ(q->Text("login"), "second");
  EXPECT_TRUE(q->IsNull("body"));
  EXPECT_FALSE(q->OptText("body").has_value());
  EXPECT_FALSE(q->Next());
  EXPECT_TRUE(q->Eof());
  EXPECT_EQ(q->Text("nope"), "");
  EXPECT_NE(q->error().find("nope"), std::string::npos);
}

TEST_F(DbTest, ErrorsAreReported) {
  auto q = dm_.Query().Lock();
  EXPECT_FALSE(q->Prepare("select from nowhere"));
  EXPECT_FALSE(q->error().empty());
  ASSERT_TRUE(q->Prepare("update users set login=:login"));
  // A misspelt parameter name is caught at Exec, and the error names it.
  q->SetText(":logn", "x");
  EXPECT_FALSE(q->Exec());
  EXPECT_NE(q->error().find(":logn"), std::string::npos);
}

TEST_F(DbTest, TransactionRollsBackUnlessCommitted) {
  {
    // This transaction ends without Commit, so its insert is rolled back when t leaves scope; only
    // 'b' remains.
    Transaction t(dm_.base());
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(
        dm_.base().ExecScript("insert into users (login) values ('a')"));
  }
  {
    Transaction t(dm_.base());
    ASSERT_TRUE(
        dm_.base().ExecScript("insert into users (login) values ('b')"));
    ASSERT_TRUE(t.Commit());
  }
  auto q = dm_.Query().Lock();
  ASSERT_TRUE(q->Prepare("select login from users"));
  ASSERT_TRUE(q->Open());
  EXPECT_EQ(q->Text("login"), "b");
  EXPECT_FALSE(q->Next());
}

TEST_F(DbTest, GuardsReleaseOnEveryPathAndHookRunsWhileWaiting) {
  try {
    auto q = dm_.Q().Lock();
    auto query = dm_.Query().Lock();  // second then main: allowed
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  // The throw released both guards, so each can be taken again at once.
  EXPECT_TRUE(dm_.Q().TryLock().has_value());
  EXPECT_TRUE(dm_.Query().TryLock().has_value());

  std::atomic<bool> holding{false}, release{false};
  std::thread other([&] {
    auto g = dm_.Query().Lock();
    holding = true;
    while (!release) std::this_thread::yield();
  });
  while (!holding) std::this_thread::yield();
  EXPECT_FALSE(dm_.Query().TryLock().has_value());
  int hook_calls = 0;
  // While Lock waits on the busy guard it keeps calling the hook; the third call lets the other
  // thread release, so the Lock returns before the hook is cleared.
  SetWaitHook([&] {
    if (++hook_calls == 3) release = true;
  });
  { auto g = dm_.Query().Lock(); }
  SetWaitHook(nullptr);
  other.join();
  EXPECT_GE(hook_calls, 3);
}

TEST_F(DbTest, MainThenSecondIsStopped) {
  // The threadsafe style runs each death test in a freshly started process rather than a plain
  // fork of this threaded one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto query = dm_.Query().Lock();
        auto q = dm_.Q().Lock();
      },
      "order");
  EXPECT_DEATH(
      {
        auto q = dm_.Q().Lock();
        auto again = dm_.Q().Lock();
      },
      "twice");
}

}  // namespace
}  // namespace kx::db
