/*
 * Tests the options store: saving and loading the options record, the mask tables, the in-memory
 * mask editing rules, and StoreOptions. StoreOptions carries window values into the record, the
 * database row, the ini language key, the language hook, the mask tables and the autorun entry.
 * The fixture starts from the stored record, points autorun at a folder in the test directory, and
 * fills the window with valid values, so each test changes only what it examines. The failure
 * tests show the order: input checks come first, then the record, ini and language, then the
 * database and tables.
 */
#include <gtest/gtest.h>

#include <memory>

#include "common/host_text.h"
#include "common/ini_file.h"
#include "server/store/masks.h"
#include "server/store/store_options.h"
#include "store_fixture.h"

namespace kx::server::test {
namespace {

// Holds the window values, the environment given to StoreOptions, and the paths the language hook
// received, all rebuilt for each test.
class OptionsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    UpgradeToLatest();
    // record_ starts from the stored row, so before any edit it holds the installed values, such
    // as port 3006.
    ASSERT_TRUE(LoadOptions(dm_, &record_).ok());
    autorun_folder_ = folder_ + "autostart/";
    autorun_ = std::make_unique<XdgAutorun>(autorun_folder_);
    env_.program_folder = folder_;
    env_.autorun = autorun_.get();
    // The language hook records each path it is given and returns language_loads_, which lets a
    // test make the language step fail.
    env_.apply_language = [this](const std::string& path, std::string*) {
      applied_.push_back(path);
      return language_loads_;
    };
    // A users folder is only accepted if it exists on disk, as the missing-folder test shows, so
    // it is created before use.
    std::filesystem::create_directories(folder_ + "newusers");
    window_.port = "4000";
    window_.dtformat = "hh:nn";
    window_.report_daily = true;
    // Report hours and minutes arrive as text, exactly as typed in the window.
    window_.report_hours = "1";
    window_.report_minutes = "30";
    window_.reports_folder = folder_ + "rep";
    window_.users_folder = folder_ + "newusers";
    window_.language_item = 1;
    window_.diskspace_free = 500;
    // After storing, the compress table holds both entries, the no-compress table one, and the
    // masks table one.
    window_.compress = {{"*.txt", true}, {"*.doc", false}};
    window_.no_compress = {{"*.zip", true}};
    window_.masks = {{"old", true}};
  }

  std::string autorun_folder_;
  std::unique_ptr<XdgAutorun> autorun_;
  StoreOptionsEnv env_;
  OptionsWindowValues window_;
  std::vector<std::string> applied_;
  bool language_loads_ = true;
};

// The round trip uses values at the edge of their range, such as port 65535, hour 23 and minute
// 59, to check that each field is stored without loss.
TEST_F(OptionsTest, DefaultsBeforeLoadingAndRoundTrip) {
  ServerOptions fresh;
  EXPECT_TRUE(fresh.timestamp);
  EXPECT_EQ(fresh.dtformat, "[dd.mm.yyyy hh:mm:ss]");

  ServerOptions r = record_;
  r.port = 65535;
  r.autostart = r.confirm_exit = r.hide_to_tray = r.run_after_win = true;
  r.timestamp = false;
  r.block_wrong_connects = true;
  r.dtformat = "dd mmm yyyy";
  r.reports_folder = "/r/";
  r.users_folder = "/u/";
  r.report_daily = true;
  r.report_daily_hours = 23;
  r.report_daily_minutes = 59;
  r.diskspace_warning = false;
  r.diskspace_free = 1000000000;
  ASSERT_TRUE(SaveOptions(dm_, r).ok());
  ServerOptions back;
  ASSERT_TRUE(LoadOptions(dm_, &back).ok());
  EXPECT_EQ(back.port, 65535);
  EXPECT_TRUE(back.autostart && back.confirm_exit && back.hide_to_tray &&
              back.run_after_win && back.block_wrong_connects);
  EXPECT_FALSE(back.timestamp);
  EXPECT_EQ(back.dtformat, "dd mmm yyyy");
  EXPECT_EQ(back.reports_folder, "/r/");
  EXPECT_EQ(back.users_folder, "/u/");
  EXPECT_EQ(back.report_daily_hours, 23);
  EXPECT_EQ(back.report_daily_minutes, 59);
  EXPECT_FALSE(back.diskspace_warning);
  EXPECT_EQ(back.diskspace_free, 1000000000);
}

TEST_F(OptionsTest, PackingMasksUseEnabledEntriesOnly) {
  ASSERT_TRUE(SaveMaskTables(dm_, {{"m1", true}, {"m2", false}},
                             {{"*.TXT", true}, {"*.doc", false}},
                             {{"*.zip", true}, {"*.rar", false}})
                  .ok());
  PackingMasks m;
  ASSERT_TRUE(LoadPackingMasks(dm_, &m).ok());
  EXPECT_EQ(m.compress, std::vector<std::string>{"*.TXT"});
  EXPECT_EQ(m.no_compress, std::vector<std::string>{"*.zip"});
  EXPECT_TRUE(MatchesCompressMask(m, "notes.txt"));
  EXPECT_FALSE(MatchesCompressMask(m, "letter.doc"));
  EXPECT_TRUE(MatchesNoCompressMask(m, "a.zip"));
  EXPECT_FALSE(MatchesNoCompressMask(m, "a.rar"));

  // The raw tables still hold disabled entries, so m2 comes back with enable false.
  auto masks = *LoadMasksTable(dm_);
  ASSERT_EQ(masks.size(), 2u);
  EXPECT_EQ(masks[1].mask, "m2");
  EXPECT_FALSE(masks[1].enable);
  auto compress = *LoadMaskList(dm_, MaskTable::kCompress);
  ASSERT_EQ(compress.size(), 2u);
  EXPECT_EQ(compress[0].mask, "*.TXT");  // ordered by mask
}

// Works on lists in memory. Each result says whether the edit happened, was refused as a
// duplicate, or changed nothing.
TEST_F(OptionsTest, MaskEditingRules) {
  MaskLists lists;
  lists.compress = {{"*.doc", true}, {"*.txt", false}};
  lists.no_compress = {{"*.zip", true}};
  std::size_t sel = 99;
  // Duplicates are checked across both lists and ignoring case, so *.TXT clashes with *.txt in the
  // compress list and *.ZIP with *.zip.
  EXPECT_EQ(AddMask(lists, MaskTable::kNoCompress, "*.TXT", &sel),
            MaskEditResult::kDuplicate);
  EXPECT_EQ(AddMask(lists, MaskTable::kCompress, "*.ZIP", &sel),
            MaskEditResult::kDuplicate);
  EXPECT_EQ(AddMask(lists, MaskTable::kCompress, "", &sel),
            MaskEditResult::kUnchanged);
  // A new entry is appended as enabled and sel moves to it, index 1 after the existing *.zip.
  EXPECT_EQ(AddMask(lists, MaskTable::kNoCompress, "*.7z", &sel),
            MaskEditResult::kDone);
  EXPECT_EQ(sel, 1u);
  EXPECT_TRUE(lists.no_compress[1].enable);

  // Edits run in sequence on the compress list. Index 1 may change its own case but may not take a
  // mask held elsewhere in either list. *.DOC still clashes with entry 0, which only becomes *.rtf
  // in the next case. An index past the end does nothing.
  struct Case {
    std::size_t index;
    const char* text;
    MaskEditResult result;
  } edits[] = {
      {1, "*.TXT", MaskEditResult::kDone},           // same entry, new case
      {1, "*.zip", MaskEditResult::kDuplicateEdit},  // other list
      {1, "*.DOC", MaskEditResult::kDuplicateEdit},  // other entry
      {0, "*.rtf", MaskEditResult::kDone},
      {5, "*.x", MaskEditResult::kUnchanged},
  };
  for (const Case& c : edits)
    EXPECT_EQ(EditMask(lists, MaskTable::kCompress, c.index, c.text), c.result)
        << c.text;
  EXPECT_EQ(lists.compress[1].mask, "*.TXT");
  EXPECT_FALSE(lists.compress[1].enable);  // check mark kept
  EXPECT_EQ(lists.compress[0].mask, "*.rtf");

  // Deleting index 1 of two entries moves the selection to the new last entry, 0.
  EXPECT_EQ(DeleteMask(lists, MaskTable::kCompress, 1, &sel),
            MaskEditResult::kDone);
  EXPECT_EQ(sel, 0u);
  EXPECT_EQ(lists.compress.size(), 1u);

  EXPECT_EQ(FilterMaskInput("my file*.t x?" + U("тёЇ") + "/\\:"),
            "myfile*.tx?" + U("тёЇ"));
}

// One call writes every destination. On the way, the users and reports folders gain a trailing
// slash and the hour and minute text becomes numbers.
TEST_F(OptionsTest, StoreWritesEverythingInOrder) {
  Status s = StoreOptions(dm_, env_, window_, record_);
  ASSERT_TRUE(s.ok()) << s.error();
  ServerOptions back;
  ASSERT_TRUE(LoadOptions(dm_, &back).ok());
  EXPECT_EQ(back.port, 4000);
  EXPECT_EQ(back.dtformat, "hh:nn");
  EXPECT_EQ(back.users_folder, folder_ + "newusers/");
  EXPECT_EQ(back.reports_folder, folder_ + "rep/");
  EXPECT_TRUE(back.report_daily);
  EXPECT_EQ(back.report_daily_minutes, 30);
  EXPECT_EQ(back.diskspace_free, 500);
  // The language file name goes into the record and the ini file, and the hook receives it under
  // the languages subfolder of the program folder.
  EXPECT_EQ(record_.language, "russian.ini");
  EXPECT_EQ(IniReadString(folder_ + "kestrix.ini", "options", "language", true),
            "russian.ini");
  EXPECT_EQ(applied_,
            std::vector<std::string>{folder_ + "languages/russian.ini"});
  EXPECT_EQ(LoadMaskList(dm_, MaskTable::kCompress)->size(), 2u);
  EXPECT_EQ(LoadMasksTable(dm_)->size(), 1u);
  // run_after_win off: the entry is removed even though it never existed.
  EXPECT_FALSE(std::filesystem::exists(autorun_->EntryPath()));

  // Turning run_after_win on writes an entry naming the program with its quoted path, and turning
  // it off again deletes the entry.
  window_.run_after_win = true;
  ASSERT_TRUE(StoreOptions(dm_, env_, window_, record_).ok());
  const std::string entry = kx::test::ReadFile(autorun_->EntryPath());
  EXPECT_NE(entry.find("Name=KESTRIX Server"), std::string::npos);
  EXPECT_NE(entry.find("Exec=\"" + folder_ + "kxserv\""), std::string::npos);
  window_.run_after_win = false;
  ASSERT_TRUE(StoreOptions(dm_, env_, window_, record_).ok());
  EXPECT_FALSE(std::filesystem::exists(autorun_->EntryPath()));
}

// A users folder that does not exist is not taken: the record keeps its old value, while the port
// and the mask tables are still stored.
TEST_F(OptionsTest, MissingUsersFolderKeepsTheOldOneAndStoresTheRest) {
  record_.users_folder = "/kept/";
  window_.users_folder = folder_ + "does-not-exist";
  ASSERT_TRUE(StoreOptions(dm_, env_, window_, record_).ok());
  ServerOptions back;
  ASSERT_TRUE(LoadOptions(dm_, &back).ok());
  EXPECT_EQ(back.users_folder, "/kept/");
  EXPECT_EQ(back.port, 4000);
  EXPECT_EQ(LoadMaskList(dm_, MaskTable::kCompress)->size(), 2u);
}

// Each pass empties one report box and blanks or fills the other. An empty or blank box reads as 0
// and that 0 is written back to the window, and the daily report and its controls are switched
// off. With hours empty and minutes 7, the stored time becomes 0 and 7. With hours 5 and minutes
// blank, it becomes 5 and 0.
TEST_F(OptionsTest, ClearedReportBoxTurnsTheDailyReportOff) {
  for (bool clear_hours : {true, false}) {
    SCOPED_TRACE(clear_hours);
    window_.report_daily = true;
    window_.report_controls_enabled = true;
    window_.report_hours = clear_hours ? "" : "5";
    window_.report_minutes = clear_hours ? "7" : " ";
    ASSERT_TRUE(StoreOptions(dm_, env_, window_, record_).ok());
    EXPECT_FALSE(record_.report_daily);
    EXPECT_FALSE(window_.report_daily);
    EXPECT_FALSE(window_.report_controls_enabled);
    EXPECT_EQ(clear_hours ? window_.report_hours : window_.report_minutes, "0");
    EXPECT_EQ(record_.report_daily_hours, clear_hours ? 0 : 5);
    EXPECT_EQ(record_.report_daily_minutes, clear_hours ? 7 : 0);
  }
}

// An empty, non-numeric, zero, 65536 or trailing-text port fails before anything is written. The
// record, the hook and the tables are left exactly as they were.
TEST_F(OptionsTest, BadInputStoresNothing) {
  const ServerOptions before = record_;
  for (const char* port : {"", "abc", "0", "65536", "12x"}) {
    window_.port = port;
    EXPECT_FALSE(StoreOptions(dm_, env_, window_, record_).ok()) << port;
  }
  EXPECT_EQ(record_.port, before.port);
  EXPECT_EQ(record_.dtformat, before.dtformat);
  EXPECT_TRUE(applied_.empty());
  EXPECT_TRUE(LoadMaskList(dm_, MaskTable::kCompress)->empty());
}

// A failing language hook makes StoreOptions return an error after the record and the ini key are
// updated but before the database row and the mask tables are written. The stored port therefore
// stays 3006.
TEST_F(OptionsTest, LanguageThatCannotLoadStopsBeforeTheTables) {
  language_loads_ = false;
  EXPECT_FALSE(StoreOptions(dm_, env_, window_, record_).ok());
  EXPECT_EQ(record_.port, 4000);  // the record is already changed
  EXPECT_EQ(IniReadString(folder_ + "kestrix.ini", "options", "language", true),
            "russian.ini");
  ServerOptions stored;
  ASSERT_TRUE(LoadOptions(dm_, &stored).ok());
  EXPECT_EQ(stored.port, 3006);
  EXPECT_TRUE(LoadMaskList(dm_, MaskTable::kCompress)->empty());
}

}  // namespace
}  // namespace kx::server::test
