/*
 * Seeds a new database on its first start. SeedFirstRun reads sys.first_run and stops there when
 * it is unset. Otherwise it creates the sample account's folder tree under program_folder and
 * writes a test file into its out folder. Then, in one transaction, it inserts the account
 * testuser, clears first_run and stores the reports and users folders. SampleFor supplies the
 * account's display texts for the chosen language file, and the whole run holds the shared query
 * statement's lock.
 */
#include "server/store/seeding.h"

#include <cstdio>

#include "common/filetools.h"
#include "common/host_text.h"
#include "server/store/sql_util.h"

namespace kx::server {

namespace {

// The texts written into the sample account's name, address and fio columns.
struct SampleTexts {
  std::string name, address, fio;
};

SampleTexts SampleFor(const std::string& language_file) {
  if (language_file == "russian.ini")
    return {"\"" + U("Рога и копыта") + "\"", U("Рио-де-Жанейро"),
            U("Петров Семён Аркадьевич")};
  if (language_file == "english.ini")
    return {"Man in Black corp.", "New York", "Jonathan R. Kestrel"};
  if (language_file == "ukrainian.ini")
    return {"\"" + U("Сільпо") + "\"", U("Жмеринка"),
            U("Коваленко Оксана Іванівна")};
  // Any other language file gives three empty texts, and the account is inserted with them.
  return {};
}

}  // namespace

Status SeedFirstRun(db::DataModule& dm, const std::string& program_folder,
                    const std::string& language_file, const SeedSettings& seed,
                    ServerOptions* record, bool* seeded) {
  if (seeded) *seeded = false;
  auto q = dm.Query().Lock();
  if (!q->Prepare("select first_run from sys") || !q->Open())
    return StatementFailure(*q, "reading the first-run flag");
  // A missing sys row counts as not first run, so nothing is seeded.
  bool first_run = !q->Eof() && q->Bool("first_run");
  // The read is closed so the same statement can be prepared for the inserts that follow.
  q->Close();
  if (!first_run) return {};

  const std::string& f = program_folder;
  const std::string users = f + "users/";
  if (record) record->users_folder = users;
  // The home folder is users/00001/. For example, program_folder "base/" gives
  // base/users/00001/in/, with the other three working folders beside it.
  const std::string home = users + "00001/";
  const std::string in = home + "in/", out = home + "out/",
                    inbuf = home + "inbuf/", outbuf = home + "outbuf/";
  for (const std::string& folder : {users, home, in, out, inbuf, outbuf})
    if (!DirectoryExists(folder)) ForceDirectories(folder);
  const std::string test_file = out + "test.txt";
  if (!FileExists(test_file)) {
    // One write, no line break.
    std::FILE* file = std::fopen(HostPath(test_file).c_str(), "wb");
    // When the file cannot be opened, the test file is skipped and seeding continues.
    if (file) {
      std::fputs("Test message from KESTRIX Server", file);
      std::fclose(file);
    }
  }

  const SampleTexts texts = SampleFor(language_file);
  // The account and the cleared flag go in together: an interrupted seeding
  // never leaves a second sample account for the next start.
  db::Transaction transaction(dm.base());
  if (!transaction.ok()) return Status::Fail(dm.base().LastError());
  if (!q->Prepare("insert into users (login, psw, blocked, registered, name, "
                  "address, fio, in_folder, out_folder, inbuf_folder, "
                  "outbuf_folder, logging, logfilename, ip, lockip, lockmac, "
                  "encryptmethod, encrypted, encryptpassword) values (:login, "
                  ":psw, :blocked, :registered, :name, :address, :fio, "
                  ":in_folder, :out_folder, :inbuf_folder, :outbuf_folder, "
                  ":logging, :logfilename, :ip, :lockip, :lockmac, "
                  ":encryptmethod, :encrypted, :encryptpassword)"))
    return StatementFailure(*q, "adding the sample account");
  q->SetText(":login", "testuser");
  q->SetText(":psw", seed.password);
  q->SetBool(":blocked", false);
  // registered takes the NowStamp text, the stored date-time form.
  q->SetText(":registered", NowStamp());
  q->SetText(":name", texts.name);
  q->SetText(":address", texts.address);
  q->SetText(":fio", texts.fio);
  q->SetText(":in_folder", in);
  q->SetText(":out_folder", out);
  q->SetText(":inbuf_folder", inbuf);
  q->SetText(":outbuf_folder", outbuf);
  q->SetBool(":logging", true);
  q->SetText(":logfilename", home + "00001.txt");
  q->SetText(":ip", "127.0.0.1");
  q->SetBool(":lockip", false);
  q->SetBool(":lockmac", false);
  q->SetInt(":encryptmethod", 4);
  q->SetBool(":encrypted", true);
  // The key is cut to kKeyWidth (256) characters so that it stays within the column width the
  // store keeps.
  q->SetText(":encryptpassword", seed.key.substr(0, kKeyWidth));
  if (!q->Exec()) return StatementFailure(*q, "adding the sample account");

  // first_run is cleared in the same transaction as the insert, so a later start seeds again only
  // if this commit never happened.
  if (Status s = ExecPlain(*q, "update sys set first_run=0"); !s) return s;
  if (!q->Prepare("update options set reports_folder=:reports_folder, "
                  "users_folder=:users_folder"))
    return StatementFailure(*q, "storing the folders");
  q->SetText(":reports_folder", f + "reports/");
  q->SetText(":users_folder", users);
  if (!q->Exec()) return StatementFailure(*q, "storing the folders");
  std::string error;
  if (!transaction.Commit(&error)) return Status::Fail(error);
  // seeded becomes true only after the commit has succeeded.
  if (seeded) *seeded = true;
  return {};
}

}  // namespace kx::server
