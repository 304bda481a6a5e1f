/*
 * Tests profile export and import. A rich configuration is built in the database and options,
 * exported, and imported back into a cleared store. The importer's rules for single keys are
 * checked case by case. A received profile is applied or refused by the block flag. A corpus of
 * broken files and deterministically damaged exports must import without leaving an unreadable
 * store. Snapshots compare options, week, routes and masks with row keys zeroed, and ImportProfile
 * writes into options_, week_ and masks_ and logs through Log().
 */
#include <sys/stat.h>

#include "client/store/client_database.h"
#include "client/store/masks.h"
#include "client/store/profile_file.h"
#include "common/filetools.h"
#include "store_fixture.h"

namespace kx::client::test {
namespace {

class ClientProfileTest : public ClientStoreTest {
 protected:
  // The language set here is replaced again by MakeRichConfiguration in the tests that call it.
  void SetUp() override {
    ClientStoreTest::SetUp();
    StartOk();
    options_.language = "russian.ini";
    file_ = folder_ + "kestrix.kpf";
  }

  // A configuration that differs from the defaults almost everywhere.
  void MakeRichConfiguration() {
    // Route 1 is then unchecked and given order 7, so a round trip must carry flags and orders,
    // not only addresses.
    ASSERT_NE(AddServer(db_, "10.0.0.1", 3006, false, ""), 0);
    ASSERT_NE(AddServer(db_, "10.0.0.2", 21, true, "Office Dial"), 0);
    auto keys = ListServers(db_);
    ASSERT_TRUE(SetServerChecked(db_, keys[0].i, false));
    ASSERT_TRUE(SetServerOrder(db_, keys[0].i, 7));
    int n = 0;
    // Each table gets a distinct enabled mask, "*.t0" upward, plus a mixed-case disabled one, so
    // text case and enable flags must both survive.
    for (MaskTable t : kAllMaskTables) {
      ASSERT_TRUE(ClearMasks(db_, t));
      ASSERT_TRUE(AddMask(db_, t, "*.t" + std::to_string(n++), true));
      ASSERT_TRUE(AddMask(db_, t, "Case*.X", false));
    }
    ClientOptions& o = options_;
    o.auto_connect = true;
    o.reconnect = false;
    o.hide_to_tray = true;
    o.dtformat = "dd/mm hh:nn";
    o.timestamp = false;
    o.dir_in = "/srv/in/";
    o.dir_out = "/srv/out/";
    o.dir_inbuf = "/srv/inbuf/";
    o.dir_outbuf = "/srv/outbuf/";
    o.dir_arc = "/srv/arc/";
    o.try_count = 9;
    o.login = "site42";
    o.psw = "p=w d";
    o.encrypted = true;
    o.encrypt_password = "Key With Spaces";
    o.encrypt_method = 5;
    o.noclose_afterwork = false;
    o.results_window = false;
    o.passwordoptions = "OptPass";
    o.send_action = 2;
    o.automode = true;
    o.runatwinstart = true;
    o.diskspace_warning = false;
    o.diskspace_free = 2048;
    o.language = "ukrainian.ini";
    o.sheduler = true;
    o.sheduletype = 1;
    o.every_h = 2;
    o.every_m = 15;
    // Each day's values come from its number. Day 3 becomes 3, 6, 13, 9 and active, which the
    // export layout check looks for.
    for (int d = 1; d <= 7; ++d) {
      week_.Day(d) = {d, d * 2, 10 + d, d * 3, d % 2 == 1};
    }
    // week_ is set only in the fixture member; SaveOptions receives options_ alone.
    ASSERT_TRUE(SaveOptions(db_, options_));
  }

  // Holds everything an import can change, so two states compare in one call.
  struct Snapshot {
    ClientOptions options;
    ScheduleWeek week;
    std::vector<ServerRow> routes;
    std::vector<std::vector<MaskRow>> masks;
  };
  Snapshot Take() {
    // Row keys are zeroed because rows created by an import get new keys. Only contents and order
    // are compared.
    Snapshot s{options_, week_, ListServers(db_), {}};
    for (ServerRow& r : s.routes) r.i = 0;
    for (MaskTable t : kAllMaskTables) {
      auto rows = ListMasks(db_, t);
      for (MaskRow& r : rows) r.i = 0;
      s.masks.push_back(rows);
    }
    return s;
  }
  // Renders the options field by field, so a mismatch in ExpectSame shows which field differs. The
  // login is cut to 40 characters.
  static std::string Describe(const ClientOptions& o) {
    std::string d;
    auto add = [&](const char* name, const std::string& v) {
      d += std::string(name) + "=" + v + "\n";
    };
    auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
    add("auto_connect", flag(o.auto_connect));
    add("hide_to_tray", flag(o.hide_to_tray));
    add("timestamp", flag(o.timestamp));
    add("encrypted", flag(o.encrypted));
    add("noclose_afterwork", flag(o.noclose_afterwork));
    add("results_window", flag(o.results_window));
    add("block_auto_import", flag(o.block_auto_import));
    add("reconnect", flag(o.reconnect));
    add("diskspace_warning", flag(o.diskspace_warning));
    add("dtformat", o.dtformat);
    add("dirs", o.dir_in + o.dir_out + o.dir_inbuf + o.dir_outbuf + o.dir_arc);
    add("login", o.login.substr(0, 40));
    add("psw", o.psw);
    add("key", o.encrypt_password);
    add("numbers", std::to_string(o.try_count) + " " +
                       std::to_string(o.encrypt_method) + " " +
                       std::to_string(o.send_action) + " " +
                       std::to_string(o.diskspace_free));
    add("sheduler", flag(o.sheduler) + " " + std::to_string(o.sheduletype) +
                        " " + std::to_string(o.every_h) + " " +
                        std::to_string(o.every_m));
    add("passwordoptions", o.passwordoptions);
    add("language", o.language);
    add("automode", flag(o.automode));
    add("runatwinstart", flag(o.runatwinstart));
    return d;
  }
  // The rendered comparison comes first for a readable failure, and full equality then catches
  // fields the rendering leaves out. Masks compare only their text and enable flag.
  static void ExpectSame(const Snapshot& a, const Snapshot& b) {
    EXPECT_EQ(Describe(a.options), Describe(b.options));
    EXPECT_EQ(a.options, b.options);
    EXPECT_EQ(a.week, b.week);
    EXPECT_EQ(a.routes, b.routes);
    ASSERT_EQ(a.masks.size(), b.masks.size());
    for (size_t t = 0; t < a.masks.size(); ++t) {
      ASSERT_EQ(a.masks[t].size(), b.masks[t].size()) << t;
      for (size_t i = 0; i < a.masks[t].size(); ++i) {
        EXPECT_EQ(a.masks[t][i].mask, b.masks[t][i].mask);
        EXPECT_EQ(a.masks[t][i].enable, b.masks[t][i].enable);
      }
    }
  }
  // Writes the text to in.kpf, imports it, and puts the error text into the failure message. It
  // returns the result so callers can skip later checks.
  bool Import(const std::string& text) {
    kx::test::WriteFile(folder_ + "in.kpf", text);
    std::string error;
    bool ok = ImportProfile(db_, folder_ + "in.kpf", &options_, &week_, &masks_,
                            Log(), &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

  std::string file_;
  MaskLists masks_;
};

TEST_F(ClientProfileTest, ExportThenImportRestoresTheConfiguration) {
  MakeRichConfiguration();
  const Snapshot before = Take();
  ASSERT_TRUE(ExportProfile(db_, options_, week_, file_));
  const std::string text = kx::test::ReadFile(file_);
  struct stat st {};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  // The permission bits for group and others must all be clear.
  EXPECT_EQ(st.st_mode & 0077, 0u);  // passwords inside: owner only

  // Layout: sections in order, CR LF lines, yes/no flags.
  size_t last = 0;
  // Each section must start no earlier than the previous one, so the seven sections appear in this
  // order.
  for (const char* section :
       {"[servers]\r\n", "[arcmasks]\r\n", "[nonarcmasks]\r\n",
        "[sendfilesmasks]\r\n", "[nonsendfilesmasks]\r\n", "[options]\r\n",
        "[sheduler]\r\n"}) {
    size_t at = text.find(section);
    ASSERT_NE(at, std::string::npos) << section;
    EXPECT_GE(at, last);
    last = at;
  }
  // Each line is searched with CR LF on both sides, so a key cannot match as the tail of another
  // key. Route, mask and day keys carry a number prefix, and flags are written as yes or no.
  for (const char* line :
       {"\r\n2_ras_connection=Office Dial\r\n", "\r\n1_checked=no\r\n",
        "\r\ncount=2\r\n", "\r\n1_mask=*.t0\r\n1_enable=yes\r\n",
        "\r\nrun_at_windows_start=yes\r\n", "\r\ncontrol_free_space=no\r\n",
        "\r\nfree_space=2048\r\n",
        "\r\nday_3_yes=yes\r\nday_3_h=3\r\n"
        "day_3_m=6\r\nday_3_hh=13\r\nday_3_mm=9\r\n",
        "\r\nday_4_yes=no\r\n", "\r\nshedule_every_m=15\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }

  // Replace everything, then import twice: the same configuration each time.
  ASSERT_TRUE(ClearServers(db_));
  for (MaskTable t : kAllMaskTables) ASSERT_TRUE(ClearMasks(db_, t));
  ClientOptions blank;
  blank.language = "english.ini";
  options_ = blank;
  week_ = ScheduleWeek{};
  ASSERT_TRUE(SaveOptions(db_, options_));
  // A second import over the first must give the same state, so importing replaces lists instead
  // of appending to them.
  for (int round = 0; round < 2; ++round) {
    std::string error;
    ASSERT_TRUE(
        ImportProfile(db_, file_, &options_, &week_, &masks_, Log(), &error))
        << error;
    ExpectSame(before, Take());
  }
  // masks_ keeps only enabled masks, so of "*.t0" and the disabled "Case*.X" only "*.t0" remains.
  // The no-send table is the fourth, hence "*.t3".
  EXPECT_EQ(masks_.compress_masks, std::vector<std::string>{"*.t0"});
  EXPECT_EQ(masks_.no_send_masks, std::vector<std::string>{"*.t3"});
  // The week is not stored by an import.
  ScheduleWeek stored;
  ASSERT_TRUE(LoadWeek(db_, &stored));
  EXPECT_EQ(stored, ScheduleWeek{});
}

TEST_F(ClientProfileTest, ImportRulesForSingleKeys) {
  struct Case {
    const char* name;
    std::string profile;
    std::function<void(Snapshot&)> expect;  // changes from the rich state
  } cases[] = {
      {"zeros are taken",
       "[options]\r\nsend_action=0\r\ntry_count=7\r\nfree_space=5\r\n"
       "[sheduler]\r\nsheduletype=0\r\nday_1_m=0\r\n",
       [](Snapshot& s) {
         // Zero is a value the importer takes for these keys, unlike negatives and non-numbers in
         // the next case.
         s.options.send_action = 0;
         s.options.try_count = 7;
         s.options.sheduletype = 0;
         s.week.Day(1).start_minute = 0;
         s.options.diskspace_free = 5;
       }},
      {"negative and non-numbers leave numbers",
       "[options]\r\nencrypt_method=-1\r\ntry_count=abc\r\nsend_action=-2\r\n"
       "free_space=2048\r\n[sheduler]\r\nshedule_every_h=1.5\r\n",
       [](Snapshot&) {}},
      {"encrypt method text",
       "[options]\r\nencrypt_method=xyz\r\n"
       "free_space=2048\r\n",
       [](Snapshot&) {}},
      {"free space 0 or absent gives 100", "[options]\r\nfree_space=0\r\n",
       [](Snapshot& s) { s.options.diskspace_free = 100; }},
      {"encryption off drops method and key",
       "[options]\r\nencrypted=no\r\nencrypt_password=abc\r\n"
       "free_space=2048\r\n",
       [](Snapshot& s) {
         s.options.encrypted = false;
         // Turning encryption off resets the method to -1 and empties the key, even though the
         // profile names one.
         s.options.encrypt_method = -1;
         s.options.encrypt_password = "";
       }},
      {"flags: yes/no in any case, anything else leaves",
       "[OPTIONS]\r\nAuto_Connect=No\r\nreconnect=YES\r\ntimestamp=maybe\r\n"
       "free_space=2048\r\n",
       [](Snapshot& s) {
         // Only yes and no, in any letter case, change a flag. "maybe" leaves timestamp as it was.
         s.options.auto_connect = false;
         s.options.reconnect = true;
       }},
      {"texts: empty taken, first occurrence wins",
       "[options]\r\ndir_arc=\r\nlogin=first\r\nlogin=second\r\n"
       "free_space=2048\r\n",
       [](Snapshot& s) {
         s.options.dir_arc = "";
         s.options.login = "first";
       }},
      {"case-sensitive keys",
       "[options]\r\nPasswordOptions=x\r\nLOGIN=upper\r\nfree_space=2048\r\n"
       "[arcmasks]\r\ncount=2\r\n1_MASK=*.a\r\n2_mask=*.b\r\n2_enable=YES\r\n",
       [](Snapshot& s) {
         s.options.login = "upper";
         // "1_MASK" is not read, so group 1 has no mask and is dropped. The table holds only the
         // enabled "*.b".
         s.masks[0] = {{0, "*.b", true}};
       }},
      {"absent language means none", "[options]\r\nfree_space=2048\r\n",
       [](Snapshot& s) { s.options.language = std::string(kNotFound); }},
      {"routes: count 0 empties the list",
       "[servers]\r\ncount=0\r\n[options]\r\nfree_space=2048\r\n",
       [](Snapshot& s) { s.routes.clear(); }},
      {"routes: broken groups are skipped, absent texts give the sentinel",
       "[servers]\r\ncount=3\r\n1_port=21\r\n1_idx=4\r\n2_ip=1.1.1.1\r\n"
       "2_idx=1\r\n3_ip=2.2.2.2\r\n3_port=80\r\n3_idx=x\r\n"
       "[options]\r\nfree_space=2048\r\n",
       [](Snapshot& s) {
         // Group 2 has no port and group 3 has a non-numeric idx, so both are skipped. Group 1 is
         // kept with kNotFound for its absent address and entry, and with checked off.
         s.routes = {{0, std::string(kNotFound), 21, false, 4, false,
                      std::string(kNotFound)}};
       }},
      {"count absent skips a section",
       "[servers]\r\n1_ip=9.9.9.9\r\n1_port=1\r\n1_idx=1\r\n"
       "[sendfilesmasks]\r\ncount=x\r\n[options]\r\nfree_space=2048\r\n",
       [](Snapshot&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Routes are cleared first because MakeRichConfiguration adds routes and would otherwise add
    // to those from the last case.
    ASSERT_TRUE(ClearServers(db_));
    MakeRichConfiguration();
    Snapshot expected = Take();
    // A profile without a language names none.
    if (c.profile.find("language=") == std::string::npos) {
      expected.options.language = std::string(kNotFound);
    }
    c.expect(expected);
    log_.clear();
    // A failed import has already been reported by Import, so the comparison is skipped.
    if (!Import(c.profile)) continue;
    ExpectSame(expected, Take());
  }
}

TEST_F(ClientProfileTest, ReceivedProfileIsAppliedUnlessBlocked) {
  options_.dir_inbuf = folder_;
  const std::string received = folder_ + "$$$.kpf";
  for (bool blocked : {true, false}) {
    SCOPED_TRACE(blocked);
    options_.block_auto_import = blocked;
    options_.login = "before";
    kx::test::WriteFile(received, "[options]\r\nlogin=after\r\n");
    log_.clear();
    // The return value tells whether the profile was applied.
    EXPECT_EQ(ApplyReceivedProfile(db_, &options_, &week_, &masks_, Log()),
              !blocked);
    // The received file is removed whether it is applied or refused.
    EXPECT_FALSE(FileExists(received));
    if (blocked) {
      // Both logs share the first entry and differ only in the last, which marks refused against
      // applied.
      EXPECT_EQ(log_, (std::vector<std::string>{"M48", "M50"}));
      EXPECT_EQ(options_.login, "before");
    } else {
      EXPECT_EQ(log_, (std::vector<std::string>{"M48", "M49"}));
      EXPECT_EQ(options_.login, "after");
    }
  }
}

// Broken profiles: each imports without harm; what survives is given.
TEST_F(ClientProfileTest, BrokenProfileCorpus) {
  struct Case {
    const char* file;
    int routes;         // routes after the import
    const char* login;  // nullptr: not checked
  } cases[] = {
      {"garbage_lines.kpf", 1, "=x="},
      {"huge_counts.kpf", 1, "site42"},
      {"negative_counts.kpf", 0, "site42"},
      {"non_numbers.kpf", 2, "site42"},
      {"bad_routes.kpf", 0, "site42"},
      {"empty.kpf", 2, "site42"},
      {"only_sections.kpf", 2, "site42"},
      {"binary.kpf", 2, nullptr},
      {"overlong_values.kpf", 2, nullptr},
      {"lf_only_mixed_case.kpf", 1, "mixed"},
  };
  const std::string corpus =
      (kx::test::SourceDir() / "tests/client/store/profiles/").string();
  // Each file is imported over a fresh rich configuration. Reading the schema version and the
  // options afterwards shows the database still loads.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(ClearServers(db_));
    MakeRichConfiguration();
    std::string error;
    ASSERT_TRUE(ImportProfile(db_, corpus + c.file, &options_, &week_, &masks_,
                              Log(), &error))
        << error;
    EXPECT_EQ(static_cast<int>(ListServers(db_).size()), c.routes);
    if (c.login) {
      EXPECT_EQ(options_.login, c.login);
    }
    int version = 0;
    EXPECT_TRUE(ReadSchemaVersion(db_, &version));
    ClientOptions reloaded;
    EXPECT_TRUE(LoadOptions(db_, &reloaded));
  }
  // A missing file makes the import fail; this call passes no error string.
  EXPECT_FALSE(ImportProfile(db_, corpus + "no_such.kpf", &options_, &week_,
                             &masks_, Log()));
}

// Deterministic damage to a real profile: lines dropped, doubled, cut or
// filled with stray bytes. Every variant imports and leaves a usable store.
TEST_F(ClientProfileTest, DamagedExportsImportWithoutHarm) {
  MakeRichConfiguration();
  ASSERT_TRUE(ExportProfile(db_, options_, week_, file_));
  std::vector<std::string> lines;
  {
    const std::string text = kx::test::ReadFile(file_);
    size_t pos = 0;
    // Splits the export at CR LF and keeps a final piece that has no break.
    while (pos < text.size()) {
      size_t end = text.find("\r\n", pos);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(pos, end - pos));
      pos = end + 2;
    }
  }
  // A fixed seed and a linear congruential step make the damage identical on every run, so a
  // failing variant can be replayed by its number.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // Takes 15 bits from the upper half of the state, giving values 0 to 32767.
    return (seed >> 16) & 0x7fff;
  };
  for (int variant = 0; variant < 60; ++variant) {
    std::vector<std::string> damaged = lines;
    // Variant n applies between 1 and 5 edits, cycling with n mod 5.
    for (int k = 0; k < 1 + variant % 5; ++k) {
      const size_t at = next() % damaged.size();
      // Each edit drops a line, doubles it, cuts it to a random length, or appends one random
      // byte.
      switch (next() % 4) {
        case 0:
          damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        case 1:
          damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(at),
                         damaged[at]);
          break;
        case 2:
          damaged[at] =
              damaged[at].substr(0, next() % (damaged[at].size() + 1));
          break;
        default:
          damaged[at] += static_cast<char>(next() % 256);
          break;
      }
      // At least one line stays, so the next index taken modulo the size never divides by zero.
      if (damaged.empty()) damaged.push_back("[");
    }
    std::string text;
    // Every line gets CR LF again, including lines that were cut or extended.
    for (const std::string& line : damaged) text += line + "\r\n";
    SCOPED_TRACE(variant);
    ASSERT_TRUE(Import(text));
    ClientOptions reloaded;
    ASSERT_TRUE(LoadOptions(db_, &reloaded));
    // Whatever the damage, the stored free-space value stays at least 1.
    EXPECT_GE(reloaded.diskspace_free, 1);
  }
}

}  // namespace
}  // namespace kx::client::test
