// Server session: the frame of a session (errors, return codes, clean-up,
// log destinations) and the handshake with its access checks.
#include "server/session/session.h"

#include <sys/statvfs.h>

#include <filesystem>
#include <system_error>

#include "common/filetools.h"
#include "common/host_text.h"
#include "common/language.h"
#include "server/session/session_impl.h"

namespace kx::server {

using protocol::SyncMode;

bool FolderHasFreeSpace(const std::string& folder, bool warning,
                        std::int64_t free_mb) {
  if (!warning) return true;
  std::filesystem::path path = HostPath(folder);
  struct statvfs st {};
  // The folder or its nearest existing parent.
  for (;;) {
    if (::statvfs(path.c_str(), &st) == 0) break;
    // A path that cannot be shortened any further, such as "/" or an empty one, counts as having
    // no space.
    if (!path.has_relative_path()) return false;
    std::filesystem::path parent = path.parent_path();
    if (parent == path) return false;
    path = parent;
  }
  std::uint64_t free_bytes =
      static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  // A negative limit passes, but only once some level of the path could be examined.
  if (free_mb < 0) return true;
  // The test is strictly greater: with free_mb 100, exactly 104,857,600 free bytes fails.
  return free_bytes > static_cast<std::uint64_t>(free_mb) * 1048576ull;
}

std::string DashedAddress(const std::string& address) {
  std::string dashed;
  for (std::size_t i = 0; i < address.size(); ++i) {
    dashed += address[i];
    // A dash follows each odd index unless it is the last one, so "ABCDE" gives "AB-CD-E".
    if (i % 2 == 1 && i + 1 < address.size()) dashed += '-';
  }
  return dashed;
}

void TCPServExecute(net::Connection& connection, const SessionEnv& env) {
  try {
    Session session(connection, env);
    session.Run();
  } catch (...) {
    // A session never takes the thread down with it.
  }
  // The connection is closed here as well, so it ends closed even when the Session constructor
  // throws.
  connection.Close();
}

// dm_ dereferences env.dm, so a session needs a data module. Without an options function, default
// ServerOptions apply.
Session::Session(net::Connection& connection, const SessionEnv& env)
    : connection_(connection),
      env_(env),
      dm_(*env.dm),
      options_(env.options ? env.options() : ServerOptions()),
      account_scope_(env.accounts) {}

void Session::Run() {
  peer_ = connection_.PeerAddress();
  try {
    Handshake();
    Upload();
    Download();
    SendMessages();
    SendSettings();
    // Each phase relies on what Handshake set up (account number, folders, packer, mode), so the
    // order of the phases cannot change.
    connection_.Close();
    LogBoth(FormatMessage(Messages(18), name_));
  } catch (const SessionEnd&) {
    connection_.Close();
  } catch (const net::NetError& e) {
    OnNetError(e);
  } catch (const std::exception& e) {
    OnError(e.what());
  }
  // Close runs again on every path, including after success, so closing twice must be harmless.
  connection_.Close();
}

void Session::OnNetError(const net::NetError& e) {
  connection_.Close();
  DeleteTemporaries();
  std::string line;
  // A break before the login was read is logged with the peer address. After that it is logged
  // with name_, which is still empty if the break came before the account name was read.
  if (e.kind() == net::NetError::Kind::kBroken) {
    line = login_read_ ? FormatMessage(Messages(18), name_)
                       : FormatMessage(Messages(39), peer_);
  } else {
    line = FormatMessage(Messages(40), e.what());
  }
  LogBoth(line);
  // stage_ picks the code: 1 gives plain download, 2 plain upload, 3 list download and 4 list
  // upload. 0 or any other value gives kRcNetIdle.
  int code = kRcNetIdle;
  switch (stage_) {
    case 1:
      code = kRcNetPlainDownload;
      break;
    case 2:
      code = kRcNetPlainUpload;
      break;
    case 3:
      code = kRcNetListDownload;
      break;
    case 4:
      code = kRcNetListUpload;
      break;
  }
  try {
    StoreReturnCode(number_, code);
  } catch (const std::exception&) {
    // The session is over; nothing more to record.
  }
}

void Session::OnError(const std::string& text) {
  connection_.Close();
  DeleteTemporaries();
  // Until the account name is known, the peer address identifies the session.
  std::string who = name_.empty() ? peer_ : name_;
  LogBoth(FormatMessage(Messages(40), who + ": " + text));
}

void Session::DeleteTemporaries() {
  const std::string& in = folders_.inbuf_folder;
  const std::string& out = folders_.outbuf_folder;
  // Each temporary name is cleared once its phase completes, so only the files of an interrupted
  // transfer are removed here.
  if (!receive_temp_.empty()) DeleteFileIfExists(in + receive_temp_);
  if (!send_temp_.empty()) DeleteFileIfExists(out + send_temp_);
  if (!message_file_.empty()) DeleteFileIfExists(message_file_);
  // List files of an interrupted exchange; in the outgoing buffer they
  // would otherwise be sent as files by the next plain-mode session.
  if (number_ != 0 && !in.empty() && !out.empty()) {
    for (auto name : {protocol::kListFile, protocol::kListContainer,
                      protocol::kReceiveContainer}) {
      DeleteFileIfExists(in + std::string(name));
    }
    for (auto name : {protocol::kListFile, protocol::kListContainer}) {
      DeleteFileIfExists(out + std::string(name));
    }
  }
}

void Session::DeleteLeftovers() {
  DeleteTemporaries();
  // Temporary names of this login end in "." plus the login, or in ".session" when the login is
  // not a plain file name.
  const std::string suffix = "." + TempSuffix(login_);
  const std::string copy_head = ".~";
  const std::string copy_tail = ".kxcopy";
  auto is_temp_name = [&](const std::string& name) {
    // A copy into the buffer cut short (CopyFileReplace).
    if (name.size() > copy_head.size() + copy_tail.size() &&
        name.starts_with(copy_head) && name.ends_with(copy_tail)) {
      return true;
    }
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      return false;
    }
    // The part before the suffix must be all '$'. With login bob, "$$$.bob" matches because its
    // first non-'$' character is the dot at index 3, which is 7 − 4.
    return name.find_first_not_of('$') == name.size() - suffix.size();
  };
  for (const std::string* folder :
       {&folders_.inbuf_folder, &folders_.outbuf_folder}) {
    std::error_code ec;
    // A folder that cannot be opened yields no entries, because its error goes to ec instead of
    // being thrown.
    for (const auto& entry :
         std::filesystem::directory_iterator(HostPath(*folder), ec)) {
      auto name = SystemPath(entry.path().filename());
      if (name && is_temp_name(*name)) DeleteFileIfExists(*folder + *name);
    }
  }
  DeleteFileIfExists(folders_.outbuf_folder +
                     std::string(protocol::kMessageFile));
}

void Session::StoreReturnCode(std::int64_t account, int code) {
  if (account == 0) return;
  Must(server::StoreReturnCode(dm_, account, code));
}

std::int64_t Session::ReadNumber(std::int64_t max) {
  std::string line = Read();
  auto value = net::ParseNumberLine(line);
  // Accepts 0 through max inclusive. A line that does not parse or is out of range ends the
  // session, with the offending line quoted.
  if (!value || *value < 0 || *value > max) {
    throw SessionError("bad number line \"" + line + "\"");
  }
  return *value;
}

void Session::LogShown(const std::string& text) {
  if (env_.log) env_.log->Log(text, true, true);
}

void Session::LogDep(const std::string& text) {
  // The line is always written to the server log file, but it is shown only when the account's
  // screen flag was read as set.
  if (env_.log) env_.log->Log(text, true, show_);
}

void Session::LogAcc(const std::string& text) {
  if (env_.log && logging_.logging) {
    env_.log->AccountLog(text, logging_.logfilename, true);
  }
}

void Session::Refuse() {
  // The refusal is written before closing, so the client reads it rather than seeing a plain
  // break.
  Write(protocol::kNo);
  connection_.Close();
}

void Session::Handshake() {
  std::string version = Read();
  if (!protocol::IsAcceptedVersion(version)) {
    connection_.Close();
    LogShown(Messages(13));
    throw SessionEnd();
  }
  Write(protocol::kOk);
  login_ = Read();
  std::string password = Read();
  std::string adapter = Read();
  login_read_ = true;

  show_ = Must(ReadLogScreenFlag(dm_, login_));
  if (show_) LogShown(FormatMessage(Messages(14), login_, "***"));

  if (!Must(CheckCredentials(dm_, login_, password))) {
    LogDep(FormatMessage(Messages(16), login_));
    Refuse();
    // The attempt is recorded on the account that holds the login, so the
    // daily report shows it.
    std::int64_t holder = Must(FindAccountByLogin(dm_, login_));
    StoreReturnCode(holder, kRcWrongCredentials);
    // holder is 0 when no account has this login, and then nothing is blocked.
    if (options_.block_wrong_connects && holder != 0) {
      Must(BlockAccount(dm_, holder));
      LogDep(FormatMessage(Messages(17), Must(ReadAccountName(dm_, login_))));
    }
    LogDep(FormatMessage(Messages(18), login_));
    throw SessionEnd();
  }

  name_ = Must(ReadAccountName(dm_, login_));
  if (show_) LogShown(FormatMessage(Messages(15), name_));
  logging_ = Must(ReadAccountLogging(dm_, login_));
  LogAcc(FormatMessage(Messages(15), name_));

  // A nonzero number_ turns on return codes and the list-file clean-up in DeleteTemporaries.
  number_ = Must(FindAccountId(dm_, login_, password));
  // May wait until an earlier session of this account has left; that session's connection is shut
  // down first. Throws if this connection closes while waiting.
  if (account_scope_.Enter(number_, &connection_)) {
    LogDep(FormatMessage(Messages(40),
                         name_ + ": connected again, the earlier session "
                                 "of the account was ended"));
  }
  folders_ = Must(ReadAccountFolders(dm_, number_));

  auto refuse_with = [&](const std::string& line) {
    LogDep(line);
    Refuse();
    LogBoth(FormatMessage(Messages(18), name_));
    throw SessionEnd();
  };
  const std::pair<const std::string*, int> folder_checks[] = {
      {&folders_.in_folder, 19},
      {&folders_.out_folder, 20},
      {&folders_.inbuf_folder, 21},
      {&folders_.outbuf_folder, 22},
  };
  // The first missing folder refuses the session with the error text paired with it.
  for (const auto& [folder, error] : folder_checks) {
    if (!DirectoryExists(*folder)) {
      refuse_with(FormatMessage(Errors(error), *folder));
    }
  }
  if (logging_.logging && !FileExists(logging_.logfilename)) {
    refuse_with(FormatMessage(Errors(23), logging_.logfilename));
  }
  // Leftovers are removed only once all four folders exist and any earlier session of this account
  // has left.
  DeleteLeftovers();

  AccountActions actions = Must(ReadAccountActions(dm_, number_));
  send_action_ = actions.send_action;
  mode_ = protocol::SyncModeFromInt(actions.sync_action);

  if (options_.diskspace_warning) {
    std::vector<const std::string*> checked = {
        &folders_.in_folder, &folders_.out_folder, &folders_.inbuf_folder,
        &folders_.outbuf_folder};
    // The archive folder is checked only for send action 2, which moves sent files into it.
    if (send_action_ == 2) checked.push_back(&folders_.arc_folder);
    for (const std::string* folder : checked) {
      // When env_.has_free_space is set, it replaces the statvfs test.
      bool free =
          env_.has_free_space
              ? env_.has_free_space(*folder, options_.diskspace_free)
              : FolderHasFreeSpace(*folder, true, options_.diskspace_free);
      if (free) continue;
      std::string space =
          FormatMessage(Messages(120), *folder, options_.diskspace_free);
      LogShown(space);
      Refuse();
      LogDep(FormatMessage(Messages(20), name_));
      LogAcc(FormatMessage(Messages(20), name_));
      LogAcc(space);
      throw SessionEnd();
    }
  }

  if (Must(IsAccountBlocked(dm_, login_, password))) {
    LogDep(FormatMessage(Messages(19), name_));
    Refuse();
    LogAcc(FormatMessage(Messages(19), name_));
    LogDep(FormatMessage(Messages(20), name_));
    throw SessionEnd();
  }

  // A MAC or IP lock hit goes to both logs. With block_wrong_connects on, it also blocks the
  // account by its number.
  auto refuse_lock = [&](const std::string& line) {
    LogBoth(line);
    Refuse();
    LogBoth(FormatMessage(Messages(20), name_));
    if (options_.block_wrong_connects) {
      Must(BlockAccount(dm_, number_));
      LogBoth(FormatMessage(Messages(17), name_));
    }
    throw SessionEnd();
  };
  std::string dashed = DashedAddress(adapter);
  if (Must(CheckMacLock(dm_, login_, password, dashed))) {
    refuse_lock(FormatMessage(Messages(21), name_, dashed));
  }
  if (Must(CheckIpLock(dm_, login_, password, peer_))) {
    refuse_lock(FormatMessage(Messages(22), name_, peer_));
  }

  AccountCipher cipher = Must(ReadAccountCipher(dm_, login_));
  key_.encrypt = cipher.encrypted;
  key_.cipher = cipher.encryptmethod;
  key_.key = cipher.encryptpassword;
  packer_ = std::make_unique<protocol::Packer>();
  // stage_ starts at the upload code of the mode, 4 for list mode and 2 for plain mode, because
  // Upload runs next.
  stage_ = ListMode() ? 4 : 2;
  Write(protocol::ModeLine(mode_));
}

}  // namespace kx::server
