/*
 * Tests the options form: its validation order, and the storing of every accepted value into the
 * options, week, mask lists, ini file, database and autostart entry. It also tests key file
 * loading and the helpers for the options password and standard folders. The fixture fills the
 * form from the current database and options, then points the environment at the test folder with
 * a fixed clock and a language callback that records each file it is given. StoreOptions takes the
 * form values and that environment and writes back into options_, week_ and masks_.
 */
#include "client/store/options_form.h"

#include "client/store/client_database.h"
#include "common/filetools.h"
#include "common/ini_file.h"
#include "store_fixture.h"

namespace kx::client::test {
namespace {

class ClientOptionsFormTest : public ClientStoreTest {
 protected:
  void SetUp() override {
    ClientStoreTest::SetUp();
    StartOk();
    options_.login = "site";
    // FillOptionsForm must succeed so every case starts from a form that passes validation.
    ASSERT_TRUE(FillOptionsForm(db_, options_, week_, &values_));
    env_.program_folder = folder_;
    env_.now = {2024, 3, 31, 14, 30, 0};
    // The callback only records names, so tests can check which language file StoreOptions applied
    // and how often.
    env_.apply_language = [this](const std::string& f) {
      applied_.push_back(f);
    };
    env_.autostart_folder = folder_ + "autostart";
    env_.program_file = folder_ + "kxcl";
  }

  OptionsFormValues values_;
  OptionsEnvironment env_;
  std::vector<std::string> applied_;
  MaskLists masks_;
};

TEST_F(ClientOptionsFormTest, ValidationOrder) {
  struct Case {
    const char* name;
    std::function<void(OptionsFormValues&)> change;
    int error;
  } cases[] = {
      {"valid", [](OptionsFormValues&) {}, 0},
      {"blank login and no folders",
       [](OptionsFormValues& v) {
         v.login = "  ";
         v.dir_in = "/nonexistent/";
       },
       1},
      {"in", [](OptionsFormValues& v) { v.dir_in = "/nonexistent/"; }, 2},
      {"out before inbuf",
       [](OptionsFormValues& v) {
         v.dir_out = "/nonexistent/";
         v.dir_inbuf = "/nonexistent/";
       },
       3},
      {"inbuf", [](OptionsFormValues& v) { v.dir_inbuf = ""; }, 4},
      {"outbuf", [](OptionsFormValues& v) { v.dir_outbuf = "/x/"; }, 5},
      {"archive for action 2",
       [](OptionsFormValues& v) {
         v.send_action = 2;
         v.dir_arc = "/nonexistent/";
       },
       6},
      {"archive ignored for action 1",
       [](OptionsFormValues& v) {
         v.send_action = 1;
         v.dir_arc = "/nonexistent/";
       },
       0},
  };
  // Each case starts from the valid form and changes some fields. The error number is that of the
  // first failing check, so a login of only spaces gives 1 even with folder in also missing, and
  // out gives 3 ahead of inbuf. The archive folder is checked only for send action 2.
  for (const Case& c : cases) {
    OptionsFormValues v = values_;
    c.change(v);
    EXPECT_EQ(ValidateOptionsForm(v), c.error) << c.name;
  }
  // A failed validation stores nothing.
  OptionsFormValues v = values_;
  v.login = "";
  v.psw = "changed";
  StoreOptionsResult r = StoreOptions(db_, v, env_, &options_, &week_, &masks_);
  EXPECT_EQ(r.error_number, 1);
  EXPECT_EQ(options_.psw, "");
  EXPECT_FALSE(FileExists(folder_ + "kestrix.ini"));
}

TEST_F(ClientOptionsFormTest, OkStoresEverythingInOrder) {
  OptionsFormValues v = values_;
  v.dir_in = folder_ + "in";  // the delimiter is added
  v.encrypted = true;         // but no key: stored as off
  v.cipher_index = 4;
  v.key = "";
  v.send_action = 1;
  v.dir_arc = folder_ + "arc/";
  v.language_index = 1;
  v.automode = true;
  v.runatwinstart = true;
  v.diskspace_free = 250.6;
  v.compress = {{"*.txt", true, 0}, {"*.doc", false, 0}};
  v.no_send = {{"*.tmp", true, 0}};
  v.sheduler = false;  // the week rows are not taken
  v.week.Day(2).active = false;
  StoreOptionsResult r = StoreOptions(db_, v, env_, &options_, &week_, &masks_);
  ASSERT_TRUE(r.ok()) << r.error_number << " " << r.error;

  // The in folder gains a trailing slash. Encryption with an empty key is stored off with method
  // -1. Send action 1 clears the archive folder. The free space 250.6 rounds to 251, and language
  // index 1 maps to russian.ini. With the scheduler off, day 2 keeps its old active flag.
  EXPECT_EQ(options_.dir_in, folder_ + "in/");
  EXPECT_FALSE(options_.encrypted);
  EXPECT_EQ(options_.encrypt_method, -1);
  EXPECT_EQ(options_.dir_arc, "");
  EXPECT_EQ(options_.diskspace_free, 251);
  EXPECT_EQ(options_.language, "russian.ini");
  EXPECT_TRUE(week_.Day(2).active);
  // The language callback ran exactly once, with the chosen file.
  EXPECT_EQ(applied_, std::vector<std::string>{"russian.ini"});
  const std::string ini = folder_ + "kestrix.ini";
  EXPECT_EQ(IniReadString(ini, "options", "language", true), "russian.ini");
  EXPECT_EQ(IniReadString(ini, "options", "automode", true), "yes");
  // Only checked compress and no-send entries reach masks_. The form carries no send masks, so the
  // existing default stays.
  EXPECT_EQ(masks_.compress_masks, std::vector<std::string>{"*.txt"});
  EXPECT_EQ(masks_.no_send_masks, std::vector<std::string>{"*.tmp"});
  EXPECT_EQ(masks_.send_masks, std::vector<std::string>{"*.*"});  // kept

  // The database holds the same.
  ClientOptions stored;
  ASSERT_TRUE(LoadOptions(db_, &stored));
  EXPECT_EQ(stored.dir_in, folder_ + "in/");
  EXPECT_FALSE(stored.encrypted);
  EXPECT_TRUE(stored.runatwinstart);
  LocalDateTime last;
  ASSERT_TRUE(ReadLastRun(db_, &last));
  // The stored last run is one month before the fixed clock, with day 31 clamped to day 29.
  EXPECT_EQ(last, (LocalDateTime{2024, 2, 29, 14, 30, 0}));
  auto arc = ListMasks(db_, MaskTable::kArc);
  ASSERT_EQ(arc.size(), 2u);
  // The archive table comes back in mask text order, so the unchecked *.doc is first.
  EXPECT_EQ(arc[0].mask, "*.doc");
  EXPECT_FALSE(arc[0].enable);
  EXPECT_EQ(ListMasks(db_, MaskTable::kNonSend).size(), 1u);
  const std::string entry = env_.autostart_folder + "/KESTRIX Client.desktop";
  const std::string desktop = kx::test::ReadFile(entry);
  // The autostart entry runs the program file, quoted.
  EXPECT_NE(desktop.find("Exec=\"" + folder_ + "kxcl\""), std::string::npos);

  // The scheduler on: the week is taken and stored; autorun off removes
  // the entry.
  v = values_;
  v.sheduler = true;
  v.sheduletype = 1;
  v.week.Day(2) = {6, 30, 22, 0, false};
  v.runatwinstart = false;
  ASSERT_TRUE(StoreOptions(db_, v, env_, &options_, &week_, &masks_).ok());
  ScheduleWeek stored_week;
  ASSERT_TRUE(LoadWeek(db_, &stored_week));
  EXPECT_EQ(stored_week.Day(2), (ScheduleDay{6, 30, 22, 0, false}));
  EXPECT_EQ(week_, stored_week);
  // Turning autorun off deletes the autostart entry file.
  EXPECT_FALSE(FileExists(entry));
}

TEST_F(ClientOptionsFormTest, KeyFileSizes) {
  struct Case {
    size_t size;
    bool taken;
  } cases[] = {{0, false}, {1, true}, {256, true}, {257, false}};
  for (const Case& c : cases) {
    const std::string file = folder_ + "k.key";
    // Bytes i*7 wrap past 255 and include zeros, so the comparison checks raw bytes, not text.
    std::string bytes(c.size, '\0');
    for (size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>(i * 7);
    kx::test::WriteFile(file, bytes);
    auto key = LoadKeyFile(file);
    // Sizes 1 through 256 are taken whole, while an empty file and a file of 257 bytes are
    // refused.
    EXPECT_EQ(key.has_value(), c.taken) << c.size;
    if (key) {
      EXPECT_EQ(*key, bytes);
    }
  }
  EXPECT_FALSE(LoadKeyFile(folder_ + "missing.key"));
}

TEST_F(ClientOptionsFormTest, SettingsPasswordAndStandardFolders) {
  // A password of only spaces is refused and leaves the old value.
  EXPECT_FALSE(SetOptionsPassword(&options_, "   "));
  EXPECT_EQ(options_.passwordoptions, "");
  EXPECT_TRUE(SetOptionsPassword(&options_, "Pw"));
  EXPECT_EQ(options_.passwordoptions, "Pw");
  ClearOptionsPassword(&options_);
  EXPECT_EQ(options_.passwordoptions, "");
  // StandardFolders appends five fixed names to the base. The outbuf entry comes back without a
  // trailing slash.
  EXPECT_EQ(StandardFolders("/p/"),
            (std::vector<std::string>{"/p/in/", "/p/out/", "/p/inbuf/",
                                      "/p/outbuf", "/p/arc/"}));
}

}  // namespace
}  // namespace kx::client::test
