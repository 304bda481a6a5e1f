/*
 * Tests the account form checks, the mailbox builder and the encryption switch, using a fake
 * lookup object and real temporary folders. ValidateAccountForm runs in new and edit mode. Each
 * failing check must report its message key and argument and leave the form as entered. Only a
 * passing run rewrites the folders with a trailing delimiter. OkEnabled is tried on one full form
 * with one field changed per case, and CreateMailbox is run against a users folder to check the
 * paths it fills in and the names it refuses.
 */
#include "server/admin/account_form.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "common/filetools.h"
#include "common/host_text.h"
#include "support/temp_dir.h"

namespace kx::server {
namespace {

// Lookups answered from sets the test changes between checks.
class FakeLookups : public AccountLookups {
 public:
  // Answers from the logins set, so clearing the set is what lets the login check pass.
  Result<bool> LoginExists(const std::string& login) override {
    return logins.count(login) > 0;
  }
  Result<bool> AccountNameExists(const std::string& name) override {
    return names.count(name) > 0;
  }
  // Entries are keyed by the column name and the text joined by a bar. A miss returns an empty
  // optional, not an error, and the form treats that as not shared.
  Result<std::optional<std::string>> FindAccountSharing(
      const std::string& column, const std::string& text) override {
    auto it = shared.find(column + "|" + text);
    if (it == shared.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  std::set<std::string> logins, names;
  std::map<std::string, std::string> shared;  // column|text -> owner
};

class AccountFormTest : public ::testing::Test {
 protected:
  // Creates the folder and returns the path as Sub gives it, without a trailing delimiter, so the
  // tests can see validation add one.
  std::string Dir(const std::string& name) {
    std::string path = dir_.Sub(name);
    EXPECT_TRUE(kx::ForceDirectories(path));
    return path;
  }
  kx::test::TempDir dir_;
};

// Every check fails at first; each one is then cured in turn, so every
// step must report before all the steps after it.
TEST_F(AccountFormTest, ChecksFailInTheirOrder) {
  // This folder is never created, so every folder check fails until its cure points the form at a
  // real folder.
  const std::string missing = dir_.Sub("missing");
  AccountForm form;
  form.name = "Branch";
  form.login = "branch";
  form.psw = "x";
  form.in_folder = form.out_folder = form.inbuf_folder = form.outbuf_folder =
      missing;
  form.logging = true;
  form.logfilename = missing + "/log.txt";
  // Action 2 makes the archive folder required, which is what brings Errors10 into play.
  form.send_action = 2;
  form.arc_folder = missing;

  const std::string in = Dir("in"), out = Dir("out"), inbuf = Dir("inbuf"),
                    outbuf = Dir("outbuf"), arc = Dir("arc"),
                    logs = Dir("logs");
  FakeLookups db;
  db.logins = {"branch"};
  db.names = {"Branch"};
  // The sharing entries name the folders the cures switch to, so each sharing check can fire only
  // after its folder's existence check has been cured.
  db.shared = {{"in_folder|" + in, "Owner-in"},
               {"out_folder|" + out, "Owner-out"},
               {"inbuf_folder|" + inbuf, "Owner-inbuf"},
               {"outbuf_folder|" + outbuf, "Owner-outbuf"},
               {"logfilename|" + logs + "/b.txt", "Owner-log"}};

  struct Step {
    const char* key;
    std::string argument;
    std::function<void()> cure;
  } steps[] = {
      {"Errors3", "branch", [&] { db.logins.clear(); }},
      {"Errors4", "Branch", [&] { db.names.clear(); }},
      {"Errors5", "", [&] { form.in_folder = in; }},
      {"Errors6", "", [&] { form.out_folder = out; }},
      {"Errors7", "", [&] { form.inbuf_folder = inbuf; }},
      {"Errors8", "", [&] { form.outbuf_folder = outbuf; }},
      {"Errors9", "", [&] { form.logfilename = logs + "/b.txt"; }},
      {"Errors10", "", [&] { form.arc_folder = arc; }},
      {"Errors14", "Owner-in", [&] { db.shared.erase("in_folder|" + in); }},
      {"Errors15", "Owner-out", [&] { db.shared.erase("out_folder|" + out); }},
      {"Errors16", "Owner-inbuf",
       [&] { db.shared.erase("inbuf_folder|" + inbuf); }},
      {"Errors17", "Owner-outbuf",
       [&] { db.shared.erase("outbuf_folder|" + outbuf); }},
      {"Errors18", "Owner-log", [&] { db.shared.clear(); }},
  };
  // Each pass expects exactly the next key and then applies that step's cure. A check running out
  // of order would report a key from a later step.
  for (const Step& step : steps) {
    // The snapshot shows that a failing validation leaves the folder fields as they were.
    const AccountForm before = form;
    FormCheck check = ValidateAccountForm(FormMode::kNew, db, &form);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.key, step.key);
    EXPECT_EQ(check.argument, step.argument) << step.key;
    EXPECT_EQ(form.in_folder, before.in_folder) << "left as entered";
    EXPECT_EQ(form.arc_folder, before.arc_folder) << "left as entered";
    step.cure();
  }
  // With every cure applied the form passes, and only then does each folder gain a trailing
  // delimiter, for example in becomes in + "/".
  FormCheck check = ValidateAccountForm(FormMode::kNew, db, &form);
  ASSERT_TRUE(check.ok) << check.key;
  EXPECT_EQ(form.in_folder, in + "/");
  EXPECT_EQ(form.outbuf_folder, outbuf + "/");
  EXPECT_EQ(form.arc_folder, arc + "/");
}

TEST_F(AccountFormTest, EditModeSkipsTheUniquenessChecks) {
  AccountForm form;
  form.name = "Branch";
  form.login = "branch";
  form.psw = "x";
  form.in_folder = Dir("in") + "/";
  form.out_folder = Dir("out");
  form.inbuf_folder = Dir("inbuf");
  form.outbuf_folder = Dir("outbuf");
  form.logging = false;
  form.send_action = 1;
  // In edit mode with action 1 the archive text is kept, while new mode below empties it.
  form.arc_folder = "kept as entered";
  FakeLookups db;
  db.logins = {"branch"};
  db.names = {"Branch"};
  // The in folder is claimed by another account, yet edit mode must not look it up.
  db.shared = {{"in_folder|" + form.in_folder, "Other"}};
  FormCheck check = ValidateAccountForm(FormMode::kEdit, db, &form);
  ASSERT_TRUE(check.ok) << check.key;
  // The delimiter that was already entered stays single and is not doubled.
  EXPECT_EQ(form.in_folder, Dir("in") + "/") << "no second delimiter";
  EXPECT_EQ(form.out_folder, Dir("out") + "/");
  EXPECT_EQ(form.arc_folder, "kept as entered");

  // New mode empties the archive box unless action 2.
  db = FakeLookups();
  form.name = "New";
  check = ValidateAccountForm(FormMode::kNew, db, &form);
  ASSERT_TRUE(check.ok);
  EXPECT_EQ(form.arc_folder, "");
}

TEST_F(AccountFormTest, LogFileWithoutFolderPartFails) {
  AccountForm form;
  form.in_folder = Dir("in");
  form.out_folder = Dir("out");
  form.inbuf_folder = Dir("inbuf");
  form.outbuf_folder = Dir("outbuf");
  form.logging = true;
  // A bare file name has no folder part, so the log folder check fails with Errors9.
  form.logfilename = "plain.txt";
  FakeLookups db;
  EXPECT_EQ(ValidateAccountForm(FormMode::kEdit, db, &form).key, "Errors9");
  // DirectoryPart keeps the trailing separator, and for a name without one it yields an empty
  // string.
  EXPECT_EQ(DirectoryPart("/a/b/c.txt"), "/a/b/");
  EXPECT_EQ(DirectoryPart("c.txt"), "");
}

TEST(OkEnabledTest, NeedsTheRequiredFields) {
  AccountForm full;
  full.name = "n";
  full.login = "l";
  full.psw = "p";
  full.in_folder = full.out_folder = full.inbuf_folder = full.outbuf_folder =
      "/x";
  // The full form needs name, login, password and the four folders. The default action already
  // counts as chosen.
  EXPECT_TRUE(OkEnabled(full));
  // Each case changes one field of the full form. A name of spaces counts as blank, and action 2
  // also needs an archive folder.
  struct Case {
    const char* what;
    std::function<void(AccountForm&)> change;
    bool enabled;
  } cases[] = {
      {"blank name", [](AccountForm& f) { f.name = "   "; }, false},
      {"empty password", [](AccountForm& f) { f.psw.clear(); }, false},
      {"empty out folder", [](AccountForm& f) { f.out_folder.clear(); }, false},
      {"no action", [](AccountForm& f) { f.send_action = -1; }, false},
      {"archive without folder", [](AccountForm& f) { f.send_action = 2; },
       false},
      {"archive with folder",
       [](AccountForm& f) {
         f.send_action = 2;
         f.arc_folder = "/a";
       },
       true},
  };
  for (const Case& c : cases) {
    AccountForm f = full;
    c.change(f);
    EXPECT_EQ(OkEnabled(f), c.enabled) << c.what;
  }
}

TEST_F(AccountFormTest, MailboxPaths) {
  // The users folder ends in a delimiter, since the expected paths append box1 to it directly.
  const std::string users = dir_.path().string() + "/users/";
  struct Case {
    int action;
    bool logging;
    bool arc_set;
    bool log_set;
  } cases[] = {{0, true, false, true},
               {1, false, false, false},
               {2, true, true, true},
               {2, false, true, false}};
  // The same mailbox name is built four times, so building over folders that already exist must
  // succeed.
  for (const Case& c : cases) {
    AccountForm f;
    f.send_action = c.action;
    f.logging = c.logging;
    f.arc_folder = "untouched";
    f.logfilename = "untouched";
    std::string error;
    // Spaces around the name are trimmed before it becomes the folder name.
    ASSERT_TRUE(CreateMailbox(users, "  box1  ", &f, &error)) << error;
    EXPECT_EQ(f.in_folder, users + "box1/in/");
    EXPECT_EQ(f.out_folder, users + "box1/out/");
    EXPECT_EQ(f.inbuf_folder, users + "box1/inbuf/");
    EXPECT_EQ(f.outbuf_folder, users + "box1/outbuf/");
    // The archive path is filled only for action 2 and the log path only when logging is on.
    // Otherwise these fields keep their old text.
    EXPECT_EQ(f.arc_folder, c.arc_set ? users + "box1/arc/" : "untouched");
    EXPECT_EQ(f.logfilename, c.log_set ? users + "box1/box1.txt" : "untouched");
    EXPECT_TRUE(kx::DirectoryExists(f.outbuf_folder));
    // Only the log path is set; the log file itself is not created.
    EXPECT_FALSE(kx::FileExists(users + "box1/box1.txt")) << "not created";
  }
  // This folder was left by the action 2 cases, which shows the archive folder is created as well.
  EXPECT_TRUE(kx::DirectoryExists(users + "box1/arc/"));

  // A Cyrillic name is a folder of its own.
  AccountForm cyr;
  std::string error;
  ASSERT_TRUE(CreateMailbox(users, kx::U("Филиал"), &cyr, &error)) << error;
  EXPECT_TRUE(kx::DirectoryExists(users + kx::U("Филиал") + "/in/"));

  // Nothing happens for an empty name; a name that would leave the users
  // folder is refused.
  for (const char* name : {"", "   "}) {
    AccountForm f;
    // An empty or blank name returns success and fills no field.
    ASSERT_TRUE(CreateMailbox(users, name, &f, &error));
    EXPECT_EQ(f.in_folder, "");
  }
  for (const char* name : {"..", ".", "a/b", "a b"}) {
    AccountForm f;
    // Dots, a separator or a space make CreateMailbox fail and leave the form untouched.
    EXPECT_FALSE(CreateMailbox(users, name, &f, &error)) << name;
    EXPECT_EQ(f.in_folder, "") << name;
  }
}

TEST(SetEncryptionTest, OffClearsKeyAndCipher) {
  AccountForm f;
  f.encryptmethod = 3;
  f.encryptpassword = "key";
  // Turning encryption on keeps the chosen cipher.
  SetEncryption(&f, true);
  EXPECT_EQ(f.encryptmethod, 3);
  // Turning it off resets the cipher to -1 and clears the key.
  SetEncryption(&f, false);
  EXPECT_FALSE(f.encrypted);
  EXPECT_EQ(f.encryptmethod, -1);
  EXPECT_EQ(f.encryptpassword, "");
}

}  // namespace
}  // namespace kx::server
