// Test fixture: a program folder in a temporary folder holding a new
// kestrix.abs, opened (and optionally upgraded) with the data module.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "db/guarded.h"
#include "server/store/initial_database.h"
#include "server/store/options.h"
#include "server/store/schema.h"
#include "support/temp_dir.h"

namespace kx::server::test {

inline constexpr const char* kPassword = "pw-for-tests";

class StoreTest : public ::testing::Test {
 protected:
  // A version-1 database, opened; UpgradeTo(8) brings it up to date.
  void SetUp() override {
    folder_ = dir_.path().string() + "/";
    std::string error;
    ASSERT_TRUE(CreateInitialDatabase(DbFile(), kPassword, 3006, &error))
        << error;
    ASSERT_TRUE(dm_.base().Open(DbFile(), kPassword,
                                db::Database::Mode::kOpenExisting, &error))
        << error;
  }
  void UpgradeToLatest() {
    Status s = UpgradeSchema(dm_, 1, folder_, &record_, nullptr);
    ASSERT_TRUE(s.ok()) << s.error();
  }
  std::string DbFile() const { return folder_ + "kestrix.abs"; }
  // Runs statements directly (test set-up only).
  void Sql(const std::string& sql) {
    std::string error;
    ASSERT_TRUE(dm_.base().ExecScript(sql, &error)) << error << "\n" << sql;
  }

  kx::test::TempDir dir_;
  std::string folder_;
  db::DataModule dm_;
  ServerOptions record_;
};

}  // namespace kx::server::test
