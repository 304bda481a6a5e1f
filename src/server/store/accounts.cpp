/*
 * Reads and writes server accounts in the users table; DeleteAccount and DeleteAllAccounts also
 * clear their rows in the settings table. Each function locks the data module's shared query
 * statement for the whole call. The Select helper prepares the SQL, binds text parameters, opens
 * it and hands the statement, placed on its first row, to a reader lambda. Statement errors come
 * back as StatementFailure results rather than exceptions. Lookups by login take the row with the
 * lowest i through "order by i", and insert and update check field widths and bind the same dialog
 * values.
 */
#include "server/store/accounts.h"

#include "server/store/sql_util.h"

namespace kx::server {

namespace {

// i is an integer, so it is written straight into the SQL text; text values always go in as bound
// parameters.
std::string WhereI(int64_t i) { return " where i=" + std::to_string(i); }

// Turns one users row into an Account and gives database nulls fixed values: a null encryptmethod
// or last_returncode becomes -1, and a null log_screen becomes true.
Account ReadRow(const db::Statement& q) {
  Account a;
  a.i = q.Int("i");
  a.name = q.Text("name");
  a.login = q.Text("login");
  a.psw = q.Text("psw");
  a.in_folder = q.Text("in_folder");
  a.out_folder = q.Text("out_folder");
  a.inbuf_folder = q.Text("inbuf_folder");
  a.outbuf_folder = q.Text("outbuf_folder");
  a.logging = q.Bool("logging");
  a.logfilename = q.Text("logfilename");
  a.ip = q.Text("ip");
  a.mac = q.Text("mac");
  a.lockip = q.Bool("lockip");
  a.lockmac = q.Bool("lockmac");
  a.fio = q.Text("fio");
  a.phone1 = q.Text("phone1");
  a.phone2 = q.Text("phone2");
  a.phone_mob = q.Text("phone_mob");
  a.address = q.Text("address");
  a.notes = q.Text("notes");
  a.blocked = q.Bool("blocked");
  a.registered = q.Text("registered");
  a.lastaccess = q.OptText("lastaccess");
  // An empty lastaccess counts as no access, the same as null.
  if (a.lastaccess && a.lastaccess->empty()) a.lastaccess.reset();
  a.encryptmethod =
      q.IsNull("encryptmethod") ? -1 : static_cast<int>(q.Int("encryptmethod"));
  a.encrypted = q.Bool("encrypted");
  a.encryptpassword = q.Text("encryptpassword");
  a.send_action = static_cast<int>(q.Int("send_action"));
  a.arc_folder = q.Text("arc_folder");
  a.sync_action = static_cast<int>(q.Int("sync_action"));
  a.last_returncode = q.IsNull("last_returncode")
                          ? -1
                          : static_cast<int>(q.Int("last_returncode"));
  a.log_screen = q.IsNull("log_screen") ? true : q.Bool("log_screen");
  return a;
}

// Only the five folder paths and the log file name (against kPathWidth) and the encryption
// password (against kKeyWidth) are checked. The first value that is too wide is the one reported,
// and the other texts pass unchecked.
Status CheckWidths(const Account& a) {
  struct Field {
    const char* column;
    // A reference into a, which is valid only for the length of this call.
    const std::string& value;
    std::size_t width;
  } fields[] = {{"in_folder", a.in_folder, kPathWidth},
                {"out_folder", a.out_folder, kPathWidth},
                {"inbuf_folder", a.inbuf_folder, kPathWidth},
                {"outbuf_folder", a.outbuf_folder, kPathWidth},
                {"arc_folder", a.arc_folder, kPathWidth},
                {"logfilename", a.logfilename, kPathWidth},
                {"encryptpassword", a.encryptpassword, kKeyWidth}};
  for (const Field& f : fields)
    if (Status s = CheckWidth(f.column, f.value, f.width); !s) return s;
  return {};
}

// The dialog's values common to insert and update.
void BindDialogValues(db::Statement& q, const Account& a) {
  q.SetText(":name", a.name);
  q.SetText(":login", a.login);
  q.SetText(":psw", a.psw);
  q.SetText(":in_folder", a.in_folder);
  q.SetText(":out_folder", a.out_folder);
  q.SetText(":inbuf_folder", a.inbuf_folder);
  q.SetText(":outbuf_folder", a.outbuf_folder);
  q.SetBool(":logging", a.logging);
  q.SetText(":logfilename", a.logfilename);
  q.SetText(":ip", a.ip);
  q.SetText(":mac", a.mac);
  q.SetBool(":lockip", a.lockip);
  q.SetBool(":lockmac", a.lockmac);
  q.SetText(":fio", a.fio);
  q.SetText(":phone1", a.phone1);
  q.SetText(":phone2", a.phone2);
  q.SetText(":phone_mob", a.phone_mob);
  q.SetText(":address", a.address);
  q.SetText(":notes", a.notes);
  q.SetInt(":encryptmethod", a.encryptmethod);
  q.SetBool(":encrypted", a.encrypted);
  q.SetText(":encryptpassword", a.encryptpassword);
  q.SetInt(":send_action", a.send_action);
  q.SetText(":arc_folder", a.arc_folder);
  q.SetInt(":sync_action", a.sync_action);
  q.SetBool(":log_screen", a.log_screen);
}

// For statements without parameters. The lock is released when q goes out of scope on return.
Status Run(db::DataModule& dm, const std::string& sql) {
  auto q = dm.Query().Lock();
  return ExecPlain(*q, sql);
}

// Runs a select with text parameters and hands the open statement to read.
template <typename T, typename Read>
Result<T> Select(
    db::DataModule& dm, const std::string& sql,
    std::initializer_list<std::pair<const char*, std::string_view>> params,
    Read read) {
  // The lock stays held until read has finished with the rows, so no other caller can reprepare
  // the shared statement in the middle of a read.
  auto q = dm.Query().Lock();
  if (!q->Prepare(sql)) return StatementFailure(*q, sql);
  for (const auto& [name, value] : params) q->SetText(name, value);
  if (!q->Open()) return StatementFailure(*q, sql);
  // read receives the statement either on its first row or at Eof, and has to handle both cases
  // itself.
  return read(*q);
}

}  // namespace

Result<std::vector<AccountListEntry>> ListAccounts(db::DataModule& dm) {
  // Accounts with the same name come out in order of i.
  return Select<std::vector<AccountListEntry>>(
      dm, "select i,name,blocked from users order by name, i", {},
      [](db::Statement& q) {
        std::vector<AccountListEntry> list;
        for (; !q.Eof(); q.Next())
          list.push_back({q.Int("i"), q.Text("name"), q.Bool("blocked")});
        return list;
      });
}

Result<std::optional<Account>> ReadAccount(db::DataModule& dm, int64_t i) {
  // A missing row gives an empty optional rather than an error.
  return Select<std::optional<Account>>(
      dm, "select * from users" + WhereI(i), {},
      [](db::Statement& q) -> std::optional<Account> {
        if (q.Eof()) return std::nullopt;
        return ReadRow(q);
      });
}

Result<int64_t> InsertAccount(db::DataModule& dm, const Account& a) {
  // The widths are checked before the lock is taken; a value that is too wide returns without
  // touching the database.
  if (Status s = CheckWidths(a); !s) return s;
  auto q = dm.Query().Lock();
  const char* sql =
      "insert into users (name,login,psw,in_folder,out_folder,inbuf_folder,"
      "outbuf_folder,logging,logfilename,ip,mac,lockip,lockmac,fio,phone1,"
      "phone2,phone_mob,address,notes,blocked,registered,encryptmethod,"
      "encrypted,encryptpassword,send_action,arc_folder,sync_action,"
      "log_screen) values(:name,:login,:psw,:in_folder,:out_folder,"
      ":inbuf_folder,:outbuf_folder,:logging,:logfilename,:ip,:mac,:lockip,"
      ":lockmac,:fio,:phone1,:phone2,:phone_mob,:address,:notes,:blocked,"
      ":registered,:encryptmethod,:encrypted,:encryptpassword,:send_action,"
      ":arc_folder,:sync_action,:log_screen)";
  if (!q->Prepare(sql)) return StatementFailure(*q, "adding the account");
  BindDialogValues(*q, a);
  // A new account always starts unblocked, with its registration stamp taken from NowStamp at
  // insert time.
  q->SetBool(":blocked", false);
  q->SetText(":registered", NowStamp());
  if (!q->Exec()) return StatementFailure(*q, "adding the account");
  // The i of the inserted row, which callers then use with the other functions that take i.
  return q->LastInsertId();
}

Status UpdateAccount(db::DataModule& dm, int64_t i, const Account& a) {
  if (Status s = CheckWidths(a); !s) return s;
  auto q = dm.Query().Lock();
  std::string sql =
      "update users set name=:name, login=:login, psw=:psw, "
      "in_folder=:in_folder, out_folder=:out_folder,"
      "inbuf_folder=:inbuf_folder, outbuf_folder=:outbuf_folder, "
      "logging=:logging, logfilename=:logfilename,ip=:ip, mac=:mac, "
      "lockip=:lockip, lockmac=:lockmac, fio=:fio, phone1=:phone1, "
      "encryptmethod=:encryptmethod, encrypted=:encrypted, "
      "encryptpassword=:encryptpassword, phone2=:phone2, "
      "phone_mob=:phone_mob, address=:address, notes=:notes, "
      "send_action=:send_action, arc_folder=:arc_folder, "
      "sync_action=:sync_action, log_screen=:log_screen" +
      WhereI(i);
  // Has the same effect as insert, minus blocked, registered, lastaccess and last_returncode,
  // which keep their stored values.
  if (!q->Prepare(sql)) return StatementFailure(*q, "storing the account");
  BindDialogValues(*q, a);
  if (!q->Exec()) return StatementFailure(*q, "storing the account");
  return {};
}

Status DeleteAccount(db::DataModule& dm, int64_t i) {
  auto q = dm.Query().Lock();
  // Two separate statements: if the users delete fails, the settings rows are left as they are; if
  // the second delete fails, the user row is already gone.
  if (Status s = ExecPlain(*q, "delete from users" + WhereI(i)); !s) return s;
  return ExecPlain(*q,
                   "delete from settings where useridx=" + std::to_string(i));
}

Status DeleteAllAccounts(db::DataModule& dm) {
  auto q = dm.Query().Lock();
  if (Status s = ExecPlain(*q, "delete from users"); !s) return s;
  return ExecPlain(*q, "delete from settings");
}

Status BlockAccount(db::DataModule& dm, int64_t i) {
  return Run(dm, "update users set blocked=1" + WhereI(i));
}
Status UnblockAccount(db::DataModule& dm, int64_t i) {
  return Run(dm, "update users set blocked=0" + WhereI(i));
}
Status BlockAllAccounts(db::DataModule& dm) {
  return Run(dm, "update users set blocked=1");
}
Status UnblockAllAccounts(db::DataModule& dm) {
  return Run(dm, "update users set blocked=0");
}

Result<bool> LoginExists(db::DataModule& dm, std::string_view login) {
  // The count is compared with 0, so duplicate logins still give true.
  return Select<bool>(dm, "select count(i) from users where login=:login",
                      {{":login", login}},
                      [](db::Statement& q) { return q.IntAt(0) > 0; });
}

Result<bool> LoginHeldByOther(db::DataModule& dm, std::string_view login,
                              int64_t i) {
  // Leaves account i out of the count. Example: account 5 checking its own unchanged login gets
  // false, unless another row holds that login too.
  return Select<bool>(dm,
                      "select count(i) from users where login=:login and i<>" +
                          std::to_string(i),
                      {{":login", login}},
                      [](db::Statement& q) { return q.IntAt(0) > 0; });
}

Result<bool> AccountNameExists(db::DataModule& dm, std::string_view name) {
  return Select<bool>(dm, "select count(i) from users where name=:name",
                      {{":name", name}},
                      [](db::Statement& q) { return q.IntAt(0) > 0; });
}

Result<std::optional<std::string>> FindAccountSharing(db::DataModule& dm,
                                                      SharedColumn column,
                                                      std::string_view text) {
  const char* sql = nullptr;
  const char* param = ":foldername";
  // Each case picks the column to match on. Only the log file case binds :filename instead of
  // :foldername.
  switch (column) {
    case SharedColumn::kInFolder:
      sql =
          "select count(i), name from users where in_folder=:foldername "
          "group by name";
      break;
    case SharedColumn::kOutFolder:
      sql =
          "select count(i), name from users where out_folder=:foldername "
          "group by name";
      break;
    case SharedColumn::kInbufFolder:
      sql =
          "select count(i), name from users where inbuf_folder=:foldername "
          "group by name";
      break;
    case SharedColumn::kOutbufFolder:
      sql =
          "select count(i), name from users where "
          "outbuf_folder=:foldername group by name";
      break;
    case SharedColumn::kLogFile:
      sql =
          "select count(i), name from users where logfilename=:filename "
          "group by name";
      param = ":filename";
      break;
  }
  // The "group by name" gives one row per name that matches, and the name on the first row is
  // returned. No rows means no account uses that text.
  return Select<std::optional<std::string>>(
      dm, sql, {{param, text}},
      [](db::Statement& q) -> std::optional<std::string> {
        if (q.Eof() || q.IntAt(0) <= 0) return std::nullopt;
        return q.Text("name");
      });
}

Result<int64_t> FindAccountByLogin(db::DataModule& dm, std::string_view login) {
  // Among duplicate logins the lowest i wins, and 0 means no account has this login.
  return Select<int64_t>(
      dm, "select i from users where login=:login order by i",
      {{":login", login}},
      [](db::Statement& q) { return q.Eof() ? int64_t{0} : q.Int("i"); });
}

Result<std::vector<AccountOutFolder>> ListAccountOutFolders(
    db::DataModule& dm) {
  return Select<std::vector<AccountOutFolder>>(
      dm, "select i, name, out_folder from users order by name, i", {},
      [](db::Statement& q) {
        std::vector<AccountOutFolder> list;
        for (; !q.Eof(); q.Next())
          list.push_back({q.Int("i"), q.Text("name"), q.Text("out_folder")});
        return list;
      });
}

Result<bool> ReadLogScreenFlag(db::DataModule& dm, std::string_view login) {
  return Select<bool>(
      dm, "select log_screen from users where login=:login order by i",
      {{":login", login}}, [](db::Statement& q) {
        // A missing account or a null flag counts as screen logging on.
        return q.Eof() || q.IsNull("log_screen") || q.Bool("log_screen");
      });
}

Result<bool> CheckCredentials(db::DataModule& dm, std::string_view login,
                              std::string_view psw) {
  // True only when one row matches both the login and the password exactly.
  return Select<bool>(
      dm, "select count(i) from users where login=:login and psw=:psw",
      {{":login", login}, {":psw", psw}},
      [](db::Statement& q) { return q.IntAt(0) > 0; });
}

Result<std::string> ReadAccountName(db::DataModule& dm,
                                    std::string_view login) {
  return Select<std::string>(
      dm, "select name from users where login=:login order by i",
      {{":login", login}}, [](db::Statement& q) { return q.Text("name"); });
}

Result<AccountLogging> ReadAccountLogging(db::DataModule& dm,
                                          std::string_view login) {
  return Select<AccountLogging>(
      dm,
      "select logging, logfilename from users where login=:login order by i",
      {{":login", login}}, [](db::Statement& q) {
        AccountLogging l;
        // With no matching account, the default AccountLogging is returned unchanged.
        if (!q.Eof()) {
          l.logging = q.Bool("logging");
          l.logfilename = q.Text("logfilename");
        }
        return l;
      });
}

Result<int64_t> FindAccountId(db::DataModule& dm, std::string_view login,
                              std::string_view psw) {
  // Gives 0 when the login and password pair matches no account; otherwise the lowest matching i.
  return Select<int64_t>(
      dm, "select i from users where login=:login and psw=:psw order by i",
      {{":login", login}, {":psw", psw}},
      [](db::Statement& q) { return q.Eof() ? int64_t{0} : q.Int("i"); });
}

Result<AccountFolders> ReadAccountFolders(db::DataModule& dm, int64_t i) {
  return Select<AccountFolders>(
      dm,
      "select in_folder, out_folder, inbuf_folder, outbuf_folder, arc_folder "
      "from users" +
          WhereI(i),
      {}, [](db::Statement& q) {
        AccountFolders f;
        f.in_folder = q.Text("in_folder");
        f.out_folder = q.Text("out_folder");
        f.inbuf_folder = q.Text("inbuf_folder");
        f.outbuf_folder = q.Text("outbuf_folder");
        f.arc_folder = q.Text("arc_folder");
        return f;
      });
}

Result<AccountActions> ReadAccountActions(db::DataModule& dm, int64_t i) {
  return Select<AccountActions>(
      dm, "select send_action, sync_action from users" + WhereI(i), {},
      [](db::Statement& q) {
        return AccountActions{static_cast<int>(q.Int("send_action")),
                              static_cast<int>(q.Int("sync_action"))};
      });
}

Result<bool> IsAccountBlocked(db::DataModule& dm, std::string_view login,
                              std::string_view psw) {
  return Select<bool>(
      dm,
      "select blocked from users where login=:login and psw=:psw order by i",
      {{":login", login}, {":psw", psw}},
      [](db::Statement& q) { return q.Bool("blocked"); });
}

Result<bool> CheckMacLock(db::DataModule& dm, std::string_view login,
                          std::string_view psw, std::string_view dashed) {
  // Makes a copy of the address as std::string so it can be compared with the column text. The
  // lambda runs before Select returns, so capturing by reference is enough.
  std::string address(dashed);
  return Select<bool>(
      dm,
      "select lockmac, mac from users where login=:login and psw=:psw "
      "order by i",
      {{":login", login}, {":psw", psw}}, [&](db::Statement& q) {
        // True means the account rejects this address. Example: lockmac 1 with a stored mac of "A"
        // and dashed "B" gives true; lockmac 0, or no matching account, gives false.
        return !q.Eof() && q.Bool("lockmac") && q.Text("mac") != address;
      });
}

Result<bool> CheckIpLock(db::DataModule& dm, std::string_view login,
                         std::string_view psw, std::string_view peer) {
  std::string address(peer);
  return Select<bool>(
      dm,
      "select lockip, ip from users where login=:login and psw=:psw order by i",
      {{":login", login}, {":psw", psw}}, [&](db::Statement& q) {
        // Same rule as the MAC check, applied to the lockip flag and the stored ip compared with
        // the peer address.
        return !q.Eof() && q.Bool("lockip") && q.Text("ip") != address;
      });
}

Result<AccountCipher> ReadAccountCipher(db::DataModule& dm,
                                        std::string_view login) {
  return Select<AccountCipher>(
      dm,
      "select encryptmethod, encrypted, encryptpassword from users where "
      "login=:login order by i",
      {{":login", login}}, [](db::Statement& q) {
        AccountCipher c;
        // Without a matching row the defaults of AccountCipher are returned; a null method maps to
        // -1, as in ReadRow.
        if (!q.Eof()) {
          c.encryptmethod = q.IsNull("encryptmethod")
                                ? -1
                                : static_cast<int>(q.Int("encryptmethod"));
          c.encrypted = q.Bool("encrypted");
          c.encryptpassword = q.Text("encryptpassword");
        }
        return c;
      });
}

Status StoreReturnCode(db::DataModule& dm, int64_t i, int code) {
  auto q = dm.Query().Lock();
  // lastaccess and last_returncode are written in one update, so the code stored always goes with
  // the access time NowStamp gives here.
  if (!q->Prepare("update users set lastaccess=:lastaccess, "
                  "last_returncode=:code" +
                  WhereI(i)))
    return StatementFailure(*q, "storing the return code");
  q->SetText(":lastaccess", NowStamp());
  q->SetInt(":code", code);
  if (!q->Exec()) return StatementFailure(*q, "storing the return code");
  return {};
}

}  // namespace kx::server
