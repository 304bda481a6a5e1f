// Test fixture of the client store: a program folder in a temporary folder
// with a supplied database, opened through the start-up sequence, and a
// language whose message texts make log lines recognisable.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/store/client_options.h"
#include "client/store/initial_database.h"
#include "client/store/startup.h"
#include "common/language.h"
#include "db/database.h"
#include "support/temp_dir.h"

namespace kx::client::test {

inline constexpr char kDbPassword[] = "57208463";

// Loads a client language whose message n reads "M<n>" followed by its
// placeholders, so tests can see which message was logged with what.
inline void LoadTestLanguage(const kx::test::TempDir& dir) {
  std::string text;
  for (int n = 1; n <= kx::kClientMessages; ++n) {
    text += "Messages" + std::to_string(n) + "=M" + std::to_string(n);
    if (n == 17 || n == 59) text += " %d";
    if (n == 55 || n == 56 || n == 62) text += " %s";
    text += "\r\n";
  }
  for (int n = 1; n <= kx::kClientErrors; ++n) {
    text += "Errors" + std::to_string(n) + "=E" + std::to_string(n) + "\r\n";
  }
  const std::string file = dir.Sub("test_language.ini");
  kx::test::WriteFile(file, text);
  kx::InitMessageTables(kx::kClientErrors, kx::kClientMessages);
  ASSERT_TRUE(kx::ApplyLanguage(file));
}

class ClientStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadTestLanguage(lang_dir_);
    folder_ = dir_.path().string() + "/";
    std::string error;
    ASSERT_TRUE(
        CreateInitialDatabase(folder_ + "kxcl.abs", kDbPassword, &error))
        << error;
  }

  // Runs the start-up sequence; lines logged go to log_.
  StartupResult Start() {
    return OpenClientStore(db_, folder_, kDbPassword, Log(), &options_, &week_);
  }
  void StartOk() {
    StartupResult r = Start();
    ASSERT_TRUE(r.ok()) << r.caption << " " << r.text << ": " << r.detail;
    // Tests need no durability; this keeps the many small writes quick.
    ASSERT_TRUE(db_.ExecScript("PRAGMA synchronous=OFF"));
    log_.clear();
  }
  StoreLog Log() {
    return [this](const std::string& line) { log_.push_back(line); };
  }

  kx::test::TempDir lang_dir_;
  kx::test::TempDir dir_;
  std::string folder_;
  db::Database db_;
  ClientOptions options_;
  ScheduleWeek week_;
  std::vector<std::string> log_;
};

}  // namespace kx::client::test
