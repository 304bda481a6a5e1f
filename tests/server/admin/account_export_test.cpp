/*
 * Tests the text export of accounts, both for a chosen set of ids and for a single block. Each
 * account becomes a block of CR LF lines, numbered by its position among the exported accounts: 37
 * lines with encryption on and 35 with it off, because the cipher and key lines are left out. The
 * export file replaces any earlier content and is expected to be readable by its owner only; an
 * empty selection leaves no file.
 */
#include "server/admin/account_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "admin_fixture.h"
#include "common/host_text.h"

namespace kx::server::test {
namespace {

// Splits on CR LF and fails the test if any text follows the last CR LF; that leftover is dropped.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

using AccountExportTest = AdminDbTest;

TEST_F(AccountExportTest, BlocksOf37And35LinesNumberedOverExported) {
  AccountForm a = Form("alpha");
  a.encrypted = true;
  a.encryptmethod = 3;
  a.encryptpassword = "Key1";
  a.lockip = true;
  a.notes = "n1";
  const int64_t alpha = AddAccount(dm_, &a).account;
  Add("beta");  // not exported
  const int64_t gamma = Add("gamma");

  const std::string file = folder_ + "export.txt";
  // After the export, 5000 bytes of x would show up as extra lines if the file were appended to.
  kx::test::WriteFile(file, std::string(5000, 'x'));  // replaced, not appended
  auto info = ExportAccounts(dm_, {alpha, gamma}, file);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(*info, "The account list was exported to " + file);

  std::vector<std::string> lines = Lines(kx::test::ReadFile(file));
  // Alpha has encryption on and gives 37 lines; gamma has it off and gives 35.
  ASSERT_EQ(lines.size(), 37u + 35u);
  const std::string equals(80, '=');
  const std::vector<std::pair<size_t, std::string>> want = {
      {0, equals},
      {1, "# 1"},
      {2, equals},
      {3, "General"},
      {4, std::string(37, '-')},
      {5, "Name: alpha"},
      {9, "Password: pw-alpha"},
      {14, "Log user actions: no"},
      {16, ""},
      {17, "Security"},
      {20, "Bound to the IP address: yes"},
      {21, "yes"},
      {23, "Bound to the MAC address: no"},
      {24, "Data encryption: yes"},
      {25, "Cipher: Rijndael 128 (AES)"},
      {26, "Key: Key1"},
      {27, ""},
      {28, "Contact information"},
      {35, "Notes: n1"},
      {36, ""},
      {37 + 1, "# 2"},
      {37 + 5, "Name: gamma"},
      {37 + 21, "no"},
      {37 + 24, "Data encryption: no"},
      {37 + 25, ""},
      {37 + 26, "Contact information"},
      {37 + 34, ""},
  };
  for (const auto& [n, text] : want) EXPECT_EQ(lines[n], text) << "line " << n;

  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Group and other permission bits must all be clear, since the file holds passwords.
  EXPECT_EQ(st.st_mode & 0077, 0u) << "passwords inside: owner only";
}

TEST_F(AccountExportTest, BlockOfEncryptionWithoutCipherAndMultiLineNotes) {
  Account a;
  a.encrypted = true;
  a.encryptmethod = -1;
  a.notes = "first\r\nsecond";
  // With encryption on and cipher -1, the block keeps all 37 lines with an empty cipher name, and
  // multi-line notes stay in one element with their CR LF.
  auto lines = ExportBlock(a, 7);
  ASSERT_EQ(lines.size(), 37u);
  EXPECT_EQ(lines[1], "# 7");
  EXPECT_EQ(lines[25], "Cipher: ");
  EXPECT_EQ(lines[35], "Notes: first\r\nsecond");
  EXPECT_EQ(lines[7], "Last session: ") << "no session yet";
}

TEST_F(AccountExportTest, NoAccountsLeavesNoFile) {
  const std::string file = folder_ + "export.txt";
  kx::test::WriteFile(file, "old");
  // Exporting nothing still succeeds, and the old file is removed rather than left behind.
  auto info = ExportAccounts(dm_, {}, file);
  ASSERT_TRUE(info);
  EXPECT_FALSE(kx::FileExists(file));
}

}  // namespace
}  // namespace kx::server::test
