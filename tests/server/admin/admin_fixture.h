// Test support for the administration tests: a fresh, upgraded server
// database in a scratch program folder, the English message tables, and
// accounts with real folders.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/filetools.h"
#include "common/language.h"
#include "db/guarded.h"
#include "server/admin/account_admin.h"
#include "server/store/accounts.h"
#include "server/store/initial_database.h"
#include "server/store/options.h"
#include "server/store/startup_db.h"
#include "support/temp_dir.h"

namespace kx::server::test {

inline void LoadEnglish() {
  kx::InitMessageTables(kx::kServerErrors, kx::kServerMessages);
  std::string error;
  ASSERT_TRUE(kx::ApplyLanguage(
      (kx::test::SourceDir() / "lang/server/english.ini").string(), &error))
      << error;
}

class AdminDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadEnglish();
    folder_ = dir_.path().string() + "/";
    std::string error;
    ASSERT_TRUE(
        CreateInitialDatabase(folder_ + "kestrix.abs", "pw", 3006, &error))
        << error;
    DatabaseStartUp opened = OpenAndUpgradeDatabase(
        dm_, folder_, "pw", &options_, [](const std::string&, bool, bool) {});
    ASSERT_EQ(opened.exit_code, 0) << opened.text << opened.detail;
  }

  // A folder under the scratch folder, created, with the delimiter.
  std::string Folder(const std::string& name) {
    std::string path = folder_ + name + "/";
    EXPECT_TRUE(kx::ForceDirectories(path));
    return path;
  }

  // A complete valid form whose folders exist under box/.
  AccountForm Form(const std::string& name) {
    AccountForm f;
    f.name = name;
    f.login = name;
    f.psw = "pw-" + name;
    f.in_folder = Folder(name + "/in");
    f.out_folder = Folder(name + "/out");
    f.inbuf_folder = Folder(name + "/inbuf");
    f.outbuf_folder = Folder(name + "/outbuf");
    f.logging = false;
    return f;
  }

  int64_t Add(const std::string& name) {
    AccountForm f = Form(name);
    AdminOutcome out = AddAccount(dm_, &f);
    EXPECT_TRUE(out.ok) << out.Text();
    return out.account;
  }

  Account Read(int64_t i) {
    auto row = ReadAccount(dm_, i);
    EXPECT_TRUE(row && row->has_value());
    return row && row->has_value() ? **row : Account{};
  }

  kx::test::TempDir dir_;
  std::string folder_;
  db::DataModule dm_;
  ServerOptions options_;
};

}  // namespace kx::server::test
