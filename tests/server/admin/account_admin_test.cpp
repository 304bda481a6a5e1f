/*
 * Tests account administration against a database fixture: adding, editing, duplicating and
 * deleting accounts, and the detail fields shown for an account. The fixture's Form, Add, Read and
 * Folder helpers build and store accounts. Each refusal is checked by its caption key, its text
 * key and the sentence they expand to. Conflicts over incoming folders, logins and log files are
 * checked on add, logins also on edit, and a refused edit is expected to store nothing.
 */
#include "server/admin/account_admin.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "admin_fixture.h"
#include "common/host_text.h"
#include "server/admin/account_details.h"
#include "server/store/messages.h"
#include "server/store/profiles.h"

namespace kx::server::test {
namespace {

using AccountAdminTest = AdminDbTest;

// The language's text of a list item, or its built-in text.
std::string ItemShown(const char* key, const char* builtin) {
  std::string text = kx::Lang(key);
  // A language without the key yields an empty text, and then the built-in text is used.
  return text.empty() ? kx::U(builtin) : text;
}

TEST_F(AccountAdminTest, DuplicateIsRefusedUntilItsFoldersChange) {
  AccountForm source = Form("alpha");
  source.encrypted = true;
  source.encryptmethod = 4;
  source.encryptpassword = "k3y";
  source.fio = "Ivanov";
  ASSERT_TRUE(AddAccount(dm_, &source).ok);
  // The fixture starts from an empty database, so the first added account gets id 1.
  const int64_t alpha = 1;

  // A duplicate clears name, login and password but keeps the remaining fields, including the
  // encryption key and contact name.
  AccountForm copy = DuplicateForm(Read(alpha));
  EXPECT_EQ(copy.name, "");
  EXPECT_EQ(copy.login, "");
  EXPECT_EQ(copy.psw, "");
  EXPECT_EQ(copy.encryptpassword, "k3y");
  EXPECT_EQ(copy.fio, "Ivanov");
  copy.name = "beta";
  copy.login = "beta";
  copy.psw = "p";
  // The copy still points at alpha's incoming folder, which gives the Errors14 refusal naming
  // alpha.
  AdminOutcome refused = AddAccount(dm_, &copy);
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.caption_key, "Messages51");
  EXPECT_EQ(refused.text_key, "Errors14");
  EXPECT_EQ(refused.Text(),
            "The incoming folder is already used by the account alpha.");

  std::string error;
  // Creating a mailbox under users/ gives the copy its own folders, after which the same form is
  // accepted with the copied cipher.
  ASSERT_TRUE(CreateMailbox(folder_ + "users/", "beta", &copy, &error));
  AdminOutcome added = AddAccount(dm_, &copy);
  ASSERT_TRUE(added.ok) << added.Text();
  const Account beta = Read(added.account);
  EXPECT_EQ(beta.encryptmethod, 4);
  EXPECT_EQ(beta.in_folder, folder_ + "users/beta/in/");
  EXPECT_FALSE(beta.blocked);
}

TEST_F(AccountAdminTest, FolderWithoutDelimiterIsComparedAsTyped) {
  Add("alpha");  // stored as .../alpha/in/
  AccountForm f = Form("beta");
  f.in_folder = folder_ + "alpha/in";  // the same folder, typed bare
  AdminOutcome out = AddAccount(dm_, &f);
  // The bare path does not clash with alpha's stored path, which has a trailing delimiter.
  EXPECT_TRUE(out.ok) << out.Text();
}

TEST_F(AccountAdminTest, EditKeepsOwnLoginAndRefusesAnother) {
  const int64_t alpha = Add("alpha");
  Add("beta");
  AccountForm f = FormFromAccount(Read(alpha));
  f.login = "beta";
  AdminOutcome out = EditAccount(dm_, alpha, &f);
  ASSERT_FALSE(out.ok);
  EXPECT_EQ(out.caption_key, "Messages82");
  EXPECT_EQ(out.text_key, "Messages94");
  EXPECT_EQ(out.Text(), "The login beta is already used by another account.");
  EXPECT_EQ(Read(alpha).login, "alpha") << "nothing stored";

  // Keeping the account's own login is not a conflict, so the rename is stored.
  f.login = "alpha";
  f.name = "alpha renamed";
  ASSERT_TRUE(EditAccount(dm_, alpha, &f).ok);
  EXPECT_EQ(Read(alpha).name, "alpha renamed");
}

TEST_F(AccountAdminTest, EncryptionWithoutCipherOnAddAndEdit) {
  AccountForm f = Form("alpha");
  f.encrypted = true;
  f.encryptmethod = -1;
  AdminOutcome out = AddAccount(dm_, &f);
  ASSERT_TRUE(out.ok);
  Account stored = Read(out.account);
  EXPECT_TRUE(stored.encrypted);
  // Adding keeps encryption on even with cipher -1.
  EXPECT_EQ(stored.encryptmethod, -1);

  AccountForm edit = FormFromAccount(stored);
  ASSERT_TRUE(EditAccount(dm_, out.account, &edit).ok);
  // Saving the same values through an edit stores encryption as off.
  EXPECT_FALSE(Read(out.account).encrypted);
}

TEST_F(AccountAdminTest, LogFileSharedWhateverTheAction) {
  AccountForm a = Form("alpha");
  a.logging = true;
  a.logfilename = folder_ + "alpha/log.txt";
  ASSERT_TRUE(AddAccount(dm_, &a).ok);
  // Two log file users clash whatever the send action; the refusal names alpha, which already
  // holds the file.
  for (int action : {0, 2}) {
    AccountForm b = Form(action == 0 ? "beta" : "gamma");
    b.logging = true;
    b.logfilename = folder_ + "alpha/log.txt";
    b.send_action = action;
    b.arc_folder = Folder("arc");
    AdminOutcome out = AddAccount(dm_, &b);
    EXPECT_EQ(out.text_key, "Errors18") << action;
    EXPECT_EQ(out.argument, "alpha");
  }
}

TEST_F(AccountAdminTest, DeleteKeepsMessagesAndDropsProfile) {
  const int64_t alpha = Add("alpha");
  const int64_t beta = Add("beta");
  ASSERT_TRUE(QueueMessage(dm_, alpha, "{\\rtf1 x}"));
  ASSERT_TRUE(StoreSettingsProfile(dm_, alpha, "[a]\r\n"));
  ASSERT_TRUE(StoreSettingsProfile(dm_, beta, "[b]\r\n"));
  ASSERT_TRUE(DeleteAccount(dm_, alpha));
  // Deleting the account keeps its queued message and removes only that account's settings
  // profile.
  EXPECT_EQ(*CountUnsentMessages(dm_, alpha), 1);
  EXPECT_FALSE(FetchSettingsProfile(dm_, alpha)->has_value());
  EXPECT_TRUE(FetchSettingsProfile(dm_, beta)->has_value());
}

// Visibility follows the values: a log file only with logging on, an archive folder with send
// action 2, and cipher fields only with encryption on.
TEST_F(AccountAdminTest, DetailsShowWhatTheValuesAllow) {
  Account a;
  a.logging = false;
  a.encrypted = true;
  a.encryptmethod = -1;
  a.send_action = 2;
  a.sync_action = 1;
  struct Want {
    const char* column;
    bool visible;
    std::string shown;
  } wants[] = {
      {"logfilename", false, ""},
      {"arc_folder", true, ""},
      {"encryptmethod", true, ""},
      {"encryptpassword", true, ""},
      {"send_action", true, ItemShown("AddUserForm20", "Переносить в архив")},
      {"sync_action", true,
       ItemShown("AddUserForm32", "Синхронизация по контрольным суммам")}};
  const auto fields = AccountDetails(a);
  for (const Want& w : wants) {
    auto it = std::find_if(
        fields.begin(), fields.end(),
        [&](const DetailField& f) { return f.column == w.column; });
    ASSERT_NE(it, fields.end()) << w.column;
    EXPECT_EQ(it->visible, w.visible) << w.column;
    EXPECT_EQ(it->shown, w.shown) << w.column;
  }
  a.logging = true;
  a.encrypted = false;
  a.encryptmethod = 6;
  a.send_action = 0;
  for (const DetailField& f : AccountDetails(a)) {
    if (f.column == "logfilename") {
      EXPECT_TRUE(f.visible);
    }
    if (f.column == "arc_folder") {
      EXPECT_FALSE(f.visible);
    }
    if (f.column == "encryptmethod") {
      EXPECT_FALSE(f.visible);
      // A hidden field still carries its text: cipher 6 shows as Twofish 128.
      EXPECT_EQ(f.shown, "Twofish 128");
    }
    // Both passwords are marked secret.
    if (f.column == "psw" || f.column == "encryptpassword") {
      EXPECT_TRUE(f.secret);
    }
  }
}

}  // namespace
}  // namespace kx::server::test
