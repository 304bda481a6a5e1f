/*
 * Runs one client session: it connects through the host, sends the version, login and adapter
 * address, uploads outgoing files, downloads incoming ones, receives messages and an optional
 * settings profile, then closes. Session owns the connection, the packer and the counters, and
 * each phase reads and writes lines on conn_ in the fixed order the server expects. Failures are
 * thrown as SessionAbort, BadKey, Refused, BadReply or NetError, and Run turns each into a
 * SessionOutcome with its own cleanup, using open_container_ to delete a partly received
 * container. SessionTempFolder gives each installation its own temporary folder.
 */
#include "client/session/session_driver.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "client/store/client_database.h"
#include "client/store/local_time.h"
#include "common/filetools.h"
#include "common/host_text.h"
#include "common/language.h"
#include "protocol/offer_list.h"
#include "protocol/packing.h"
#include "protocol/wire.h"

namespace kx::client {
namespace {

namespace wire = kx::protocol;
using protocol::Packer;
using protocol::PackKey;
using protocol::SendItems;

// File system, archiver or database failure: ends the session at once.
class SessionAbort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A container that does not open with the key, or a file block whose name
// is not a plain file name.
class BadKey : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server answered something else than the conversation allows here.
struct Refused {};
// Thrown only when the server does not answer OK after a sent file; Run maps it to kBadReply
// without further cleanup.
struct BadReply {};

// Strips spaces and tabs at both ends. A line of blanks becomes empty because both searches return
// npos, and a space, "OK" and a tab give "OK".
std::string Trim(std::string s) {
  const char* blanks = " \t";
  s.erase(0, s.find_first_not_of(blanks));
  auto end = s.find_last_not_of(blanks);
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

// Percentage of done over total, rounded to the nearest whole number; a zero total counts as one.
// For example, 2 of 3 gives 66.67, shown as 67.
int Gauge(uint64_t done, uint64_t total) {
  double value = static_cast<double>(done) * 100.0 /
                 static_cast<double>(total == 0 ? 1 : total);
  return static_cast<int>(std::nearbyint(value));
}

// Compares size with the bytes free to an unprivileged user, f_bavail blocks of f_frsize bytes.
// When statvfs fails it returns true, so the transfer is tried anyway.
bool EnoughRoom(const std::string& folder, uint64_t size) {
  struct statvfs st {};
  if (::statvfs(HostPath(folder).c_str(), &st) != 0) return true;
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize >= size;
}

class Session {
 public:
  Session(SessionContext& context, SessionHost& host)
      : ctx_(context), opt_(context.options), host_(host) {}

  SessionOutcome Run();
  const SessionCounters& counters() const { return counters_; }

 private:
  template <typename... Args>
  void Log(int n, const Args&... args) {
    ctx_.log.Log(FormatMessage(Messages(n), args...));
  }
  void LogText(const std::string& text) { ctx_.log.Log(text); }

  // Without encryption the key carries method -1 and an empty password, whatever the options hold.
  PackKey Key() const {
    return PackKey{opt_.encrypted, opt_.encrypted ? opt_.encrypt_method : -1,
                   opt_.encrypted ? opt_.encrypt_password : std::string()};
  }
  // The first callback logs message 20 for each listed path; the second logs a name that cannot be
  // represented and is left out.
  protocol::ListLog ListLogger() {
    return {[this](const std::string& path) { Log(20, path); },
            [this](const std::string& host_name) {
              LogText(U("Skipped (name not representable): ") + U(host_name));
            }};
  }

  // The conversation, B to G. Throws NetError, SessionAbort, BadKey,
  // Refused, BadReply.
  void Conversation();
  std::string ReadAnswer();
  void ReceivePayload(const std::string& file, int64_t size);
  // OpenChecked and ExtractAll of a received container.
  void Unpack(const std::string& container, const std::string& destination,
              const std::string& item);
  void Upload(wire::SyncMode mode);
  void UploadOffer(wire::SyncMode mode, SendItems* items);
  void PlainItems(SendItems* items);
  void SendFiles(const SendItems& items);
  void Download();
  void MessagePhase();
  void SettingsPhase();
  void Close();
  void DeleteTemporary();
  void Completion(bool success);

  SessionContext& ctx_;
  ClientOptions& opt_;
  SessionHost& host_;
  SessionCounters counters_;
  Packer packer_;
  std::unique_ptr<net::Connection> conn_;
  std::string open_container_;  // the container a key test works on
};

// Skips up to ten blank lines. If all ten are blank, the empty result fails every comparison with
// an expected answer.
std::string Session::ReadAnswer() {
  std::string line;
  for (int i = 0; i < 10; ++i) {
    line = Trim(conn_->ReadLine());
    if (!line.empty()) break;
  }
  return line;
}

void Session::ReceivePayload(const std::string& file, int64_t size) {
  // Keeps the path up to and including the last '/'. With no '/', rfind gives npos, npos + 1 wraps
  // to 0 and the folder is empty.
  std::string folder = file.substr(0, file.rfind('/') + 1);
  if (!EnoughRoom(folder, static_cast<uint64_t>(size)))
    throw SessionAbort(U("Not enough free space for ") + file);
  // Set before the read, so a failure during or after it lets Run delete the partial file.
  open_container_ = file;
  if (!conn_->ReadBlockToFile(HostPath(file), static_cast<uint64_t>(size)))
    throw SessionAbort(U("Cannot write ") + file);
}

void Session::Unpack(const std::string& container,
                     const std::string& destination, const std::string& item) {
  open_container_ = container;
  protocol::PackStatus s =
      protocol::OpenChecked(packer_, Key(), container, destination, item);
  // Failing to open with the key is always BadKey. An extraction failure is BadKey only for a
  // wrong key, damage or a bad name; anything else ends the session as SessionAbort.
  if (!s) throw BadKey(s.message());
  s = protocol::ExtractAll(packer_);
  if (!s) {
    if (s.code() == protocol::PackError::kWrongKey ||
        s.code() == protocol::PackError::kDamaged ||
        s.code() == protocol::PackError::kBadName)
      throw BadKey(s.message());
    throw SessionAbort(s.message());
  }
  open_container_.clear();
}

void Session::UploadOffer(wire::SyncMode mode, SendItems* items) {
  const auto form = mode == wire::SyncMode::kChecksum
                        ? protocol::ListForm::kChecksum
                        : protocol::ListForm::kDateTime;
  Log(mode == wire::SyncMode::kChecksum ? 25 : 27);
  const std::string list = ctx_.temp_folder + std::string(wire::kListFile);
  const std::string packed =
      ctx_.temp_folder + std::string(wire::kListContainer);
  SendItems offered;
  protocol::ListOutcome built = protocol::BuildOfferList(
      list, opt_.dir_out, form, &offered, ListLogger());
  if (!built.ok()) throw SessionAbort(built.error);
  for (const std::string& path : built.too_large)
    LogText(U("Too large to send, left in the outgoing folder: ") + path);
  // With anything to offer, the client sends the yes line, the packed list's size and the list
  // itself, then removes both local files; otherwise it sends only the no line.
  if (built.any) {
    conn_->WriteLine(wire::kSyncYes);
    protocol::PackOutcome p = protocol::PackList(
        packer_, Key(), packed, ctx_.temp_folder, std::string(wire::kListFile));
    if (!p.status) throw SessionAbort(p.status.message());
    conn_->WriteLine(std::to_string(p.transfer_size));
    if (!conn_->WriteBlockFromFile(HostPath(packed), p.transfer_size))
      throw SessionAbort(U("Cannot read ") + packed);
    DeleteFileIfExists(list);
    DeleteFileIfExists(packed);
  } else {
    conn_->WriteLine(wire::kSyncNo);
  }
  // In checksum mode blank lines before the answer are skipped; the date and time mode takes the
  // next line as is.
  std::string answer =
      mode == wire::SyncMode::kChecksum ? ReadAnswer() : conn_->ReadLine();
  // Anything but the yes line means the server wants nothing, so items stay empty and SendFiles
  // sends no file.
  if (answer != wire::kSyncYes) {
    Log(26);
    return;
  }
  int64_t size = conn_->ReadNumber(0, wire::kMaxPayloadSize);
  const std::string container =
      opt_.dir_inbuf + std::string(wire::kReceiveContainer);
  ReceivePayload(container, size);
  Unpack(container, opt_.dir_inbuf, std::string(wire::kListFile));
  // The server's request list, unpacked into dir_inbuf, decides which offered files are put into
  // items.
  protocol::ListOutcome applied = protocol::ApplyRequestList(
      opt_.dir_inbuf, opt_.dir_out, opt_.dir_outbuf, opt_.send_action, items);
  if (!applied.ok()) throw SessionAbort(applied.error);
}

void Session::PlainItems(SendItems* items) {
  std::vector<std::string> skipped;
  // kSendKeep copies matching files into the buffer and leaves the originals; any other action
  // moves them.
  if (opt_.send_action == kSendKeep)
    CopyMatchingFiles(ctx_.masks, opt_.dir_out, opt_.dir_outbuf, &skipped);
  else
    MoveMatchingFiles(ctx_.masks, opt_.dir_out, opt_.dir_outbuf, &skipped);
  // Every file FindFiles returns for the buffer is offered, including any left there by earlier
  // runs, except those above the payload limit.
  for (const FileEntry& f : FindFiles(opt_.dir_outbuf, "*.*", &skipped)) {
    if (f.size > wire::kMaxPayloadSize) {
      LogText(U("Too large to send, left in the buffer: ") + f.name);
      continue;
    }
    items->Add(f.name, f.size);
  }
  for (const auto& name : skipped)
    LogText(U("Skipped (name not representable): ") + U(name));
}

void Session::SendFiles(const SendItems& items) {
  counters_.total_to_send = static_cast<uint64_t>(items.total);
  if (items.items.empty()) {
    Log(34);
  } else {
    Log(28);
    Log(29, items.items.size());
    Log(30, items.total);
  }
  const std::string container =
      ctx_.temp_folder + std::string(wire::kReceiveContainer);
  protocol::PackingMasks packing{ctx_.masks.compress_masks,
                                 ctx_.masks.no_compress_masks};
  for (const auto& item : items.items) {
    // Each file goes as the more line, name, size, transfer size and the block. The server's OK is
    // awaited before the file is logged and removed or archived, so an unconfirmed file stays in
    // the buffer.
    conn_->WriteLine(wire::kMore);
    conn_->WriteLine(item.name);
    conn_->WriteLine(std::to_string(item.size));
    counters_.file_bytes_sent += static_cast<uint32_t>(item.size);

    protocol::PackingChoice choice = protocol::ChoosePackingClient(
        packer_, Key(), packing, container, opt_.dir_outbuf, item.name,
        static_cast<uint64_t>(item.size));
    if (!choice.status) throw SessionAbort(choice.status.message());
    conn_->WriteLine(std::to_string(choice.transfer_size));
    if (!conn_->WriteBlockFromFile(HostPath(container), choice.transfer_size))
      throw SessionAbort(U("Cannot read ") + container);
    counters_.transfer_bytes_sent +=
        static_cast<uint32_t>(choice.transfer_size);

    const auto transfer = static_cast<int64_t>(choice.transfer_size);
    const std::string saving =
        " " + std::to_string(wire::SavingPercent(transfer, item.size)) + "%)";
    auto matches = [&](const std::vector<std::string>& masks) {
      for (const auto& m : masks)
        if (MatchMask(item.name, m)) return true;
      return false;
    };
    std::string line;
    // A pack-mask match logs 33 when packing made the file larger, else 31 with the saving. A
    // no-pack match logs 78. Without a mask match, the packer's own choice picks 31 or 32.
    if (matches(packing.pack)) {
      line = transfer > item.size
                 ? FormatMessage(Messages(33), item.name, item.size, transfer)
                 : FormatMessage(Messages(31), item.name, item.size, transfer) +
                       saving;
    } else if (matches(packing.no_pack)) {
      line = FormatMessage(Messages(78), item.name, transfer);
    } else if (choice.packed) {
      line =
          FormatMessage(Messages(31), item.name, item.size, transfer) + saving;
    } else {
      line = FormatMessage(Messages(32), item.name, transfer);
    }

    // The gauge counts file sizes, not transfer sizes: items of 100 and 300 bytes give 25 after
    // the first.
    counters_.sent_so_far += static_cast<uint64_t>(item.size);
    host_.SetGauges(Gauge(counters_.sent_so_far, counters_.total_to_send), 0);

    if (conn_->ReadLine() != wire::kOk) throw BadReply{};
    LogText(line);
    DeleteFileIfExists(container);
    const std::string buffered = opt_.dir_outbuf + item.name;
    // kSendArchive moves the file into dir_arc, replacing one of the same name; any other action
    // deletes the buffered file.
    if (opt_.send_action == kSendArchive)
      MoveFileReplace(buffered, opt_.dir_arc + item.name, true);
    else
      DeleteFileIfExists(buffered);
    ++counters_.files_sent;
  }
}

void Session::Upload(wire::SyncMode mode) {
  SendItems items;
  if (mode == wire::SyncMode::kPlain)
    PlainItems(&items);
  else
    UploadOffer(mode, &items);
  SendFiles(items);
  conn_->WriteLine(wire::kDoneSend);
  // Logged only when some file bytes were sent: 37 when the transfer exceeded the file size,
  // otherwise 36 with the saving percent.
  if (counters_.file_bytes_sent > 0) {
    Log(35);
    if (counters_.file_bytes_sent < counters_.transfer_bytes_sent) {
      Log(37, counters_.transfer_bytes_sent, counters_.file_bytes_sent);
    } else {
      LogText(FormatMessage(Messages(36), counters_.transfer_bytes_sent,
                            counters_.file_bytes_sent,
                            wire::SavingPercent(counters_.transfer_bytes_sent,
                                                counters_.file_bytes_sent)) +
              "%");
    }
  }
}

void Session::Download() {
  const std::string mode_line = conn_->ReadLine();
  const auto mode = wire::ModeFromLine(mode_line);
  // Plain mode has no list exchange, and an unrecognised mode line also skips it and goes straight
  // to the file count.
  if (mode == wire::SyncMode::kPlain) {
    Log(38);
  } else if (mode) {
    if (conn_->ReadLine() != wire::kSyncYes) {
      conn_->WriteLine(wire::kSyncNo);
    } else {
      int64_t size = conn_->ReadNumber(0, wire::kMaxPayloadSize);
      const std::string container =
          opt_.dir_inbuf + std::string(wire::kListContainer);
      ReceivePayload(container, size);
      Unpack(container, opt_.dir_inbuf, std::string(wire::kListFile));
      const auto form = *mode == wire::SyncMode::kChecksum
                            ? protocol::ListForm::kChecksum
                            : protocol::ListForm::kDateTime;
      // Compares the offered list with dir_in and, when something is wanted, leaves a packed
      // request list in dir_outbuf to be sent below.
      protocol::ListOutcome asked = protocol::CompareOfferList(
          form, opt_.dir_inbuf, opt_.dir_in, opt_.dir_outbuf, packer_, Key(),
          ListLogger());
      if (!asked.ok()) throw SessionAbort(asked.error);
      if (asked.any) {
        const std::string request =
            opt_.dir_outbuf + std::string(wire::kListContainer);
        int64_t request_size = FileSizeOf(request);
        if (request_size < 0) throw SessionAbort(U("Cannot read ") + request);
        conn_->WriteLine(wire::kSyncYes);
        conn_->WriteLine(std::to_string(request_size));
        if (!conn_->WriteBlockFromFile(HostPath(request),
                                       static_cast<uint64_t>(request_size)))
          throw SessionAbort(U("Cannot read ") + request);
        DeleteFileIfExists(request);
      } else {
        conn_->WriteLine(wire::kSyncNo);
        Log(39);
      }
    }
  }

  int64_t count = conn_->ReadNumber(0, wire::kMaxPayloadSize);
  if (count > 0) Log(40, count);
  int64_t total = conn_->ReadNumber(0, wire::kMaxTotalSize);
  counters_.total_to_receive = static_cast<uint64_t>(total);
  if (count > 0) Log(30, total);

  const std::string container =
      opt_.dir_inbuf + std::string(wire::kReceiveContainer);
  // Each file arrives as a line other than DONE, then name, size, transfer size and packing; the
  // loop ends on the DONE line.
  for (;;) {
    if (conn_->ReadLine() == wire::kDoneSend) break;
    const std::string name = conn_->ReadLine();
    int64_t size = conn_->ReadNumber(0, wire::kMaxPayloadSize);
    int64_t transfer = conn_->ReadNumber(0, wire::kMaxPayloadSize);
    const std::string packing = conn_->ReadLine();
    // Checked before anything is written, so a name with a folder part ends the session as BadKey
    // and the file is never received.
    if (!IsPlainFileName(name))
      throw BadKey("file name with a folder part: " + name);
    counters_.transfer_bytes_received += static_cast<uint32_t>(transfer);
    counters_.file_bytes_received += static_cast<uint32_t>(size);
    ReceivePayload(container, transfer);
    Unpack(container, opt_.dir_in, name);
    ++counters_.files_received;
    if (packing == wire::kNoPack) {
      Log(41, name, size);
    } else if (size < transfer) {
      Log(43, name, size, transfer);
    } else {
      LogText(FormatMessage(Messages(42), name, size, transfer,
                            wire::SavingPercent(transfer, size)) +
              "%)");
    }
    counters_.received_so_far += static_cast<uint64_t>(size);
    host_.SetGauges(
        Gauge(counters_.sent_so_far, counters_.total_to_send),
        Gauge(counters_.received_so_far, counters_.total_to_receive));
    conn_->WriteLine(wire::kOk);
  }

  if (counters_.file_bytes_received < 1) {
    Log(47);
  } else {
    Log(44);
    if (counters_.file_bytes_received < counters_.transfer_bytes_received) {
      Log(46, counters_.transfer_bytes_received, counters_.file_bytes_received);
    } else {
      LogText(
          FormatMessage(Messages(45), counters_.transfer_bytes_received,
                        counters_.file_bytes_received,
                        wire::SavingPercent(counters_.transfer_bytes_received,
                                            counters_.file_bytes_received)) +
          "%");
    }
  }
}

void Session::MessagePhase() {
  // Each message is a container holding the message file. It is stored with the current local
  // time, deleted and confirmed with OK before the next one.
  int64_t count = conn_->ReadNumber(0, wire::kMaxPayloadSize);
  const std::string container =
      opt_.dir_inbuf + std::string(wire::kReceiveContainer);
  const std::string body = opt_.dir_inbuf + std::string(wire::kMessageFile);
  for (int64_t i = 0; i < count; ++i) {
    int64_t size = conn_->ReadNumber(0, wire::kMaxPayloadSize);
    ReceivePayload(container, size);
    Unpack(container, opt_.dir_inbuf, std::string(wire::kMessageFile));
    std::string error;
    if (!StoreMessage(ctx_.db, body, NowLocal(), &error))
      throw SessionAbort(error);
    DeleteFileIfExists(body);
    Log(79);
    conn_->WriteLine(wire::kOk);
  }
}

void Session::SettingsPhase() {
  if (conn_->ReadLine() != wire::kSettingsYes) return;
  int64_t size = conn_->ReadNumber(0, wire::kMaxPayloadSize);
  const std::string profile = opt_.dir_inbuf + std::string(wire::kProfileFile);
  ReceivePayload(profile, size);
  // The profile is used as received, without unpacking. Clearing open_container_ keeps a later
  // failure from deleting it.
  open_container_.clear();
  host_.ApplyReceivedProfile(profile);
}

void Session::Conversation() {
  // Order on the wire: version, an OK from the server, login, password, adapter address, then the
  // sync mode line that selects the upload and download form.
  conn_->WriteLine(wire::kVersion);
  host_.ReconnectTimerOff();
  if (ReadAnswer() != wire::kOk) throw Refused{};
  conn_->WriteLine(opt_.login);
  conn_->WriteLine(opt_.psw);
  conn_->WriteLine(ctx_.adapter_address);
  const auto mode = wire::ModeFromLine(ReadAnswer());
  // An unknown mode logs 24 and 22 and ends as Refused, which Run handles without Completion.
  if (!mode) {
    Log(24);
    Log(22);
    throw Refused{};
  }
  Upload(*mode);
  Download();
  MessagePhase();
  SettingsPhase();
}

void Session::Close() {
  // The host drops its connection pointer before the connection is closed and freed. When Connect
  // itself threw, conn_ is empty and only the hang-up runs.
  if (conn_) {
    host_.ConnectionChanged(nullptr);
    conn_->Close();
    conn_.reset();
  }
  host_.HangUpIfConnected();
}

// Removes leftovers of an interrupted session, whose fixed names would otherwise be reused.
void Session::DeleteTemporary() {
  DeleteFileIfExists(ctx_.temp_folder + std::string(wire::kReceiveContainer));
  DeleteFileIfExists(ctx_.temp_folder + std::string(wire::kMessageFile));
}

void Session::Completion(bool success) {
  host_.SetCommandsEnabled(true);
  std::string error;
  // The results window appears only on success; unread messages are shown whether or not the
  // session succeeded.
  if (success && opt_.results_window)
    host_.ShowResults(counters_, CountUnreadMessages(ctx_.db, &error));
  if (CountUnreadMessages(ctx_.db, &error) > 0)
    host_.ShowNewMessages(ListUnreadMessages(ctx_.db, &error));
  host_.CheckGiveUp(success);
}

SessionOutcome Session::Run() {
  if (!host_.CheckFreeSpace()) return SessionOutcome::kNoFreeSpace;
  host_.BeginConnectionStart();
  DeleteTemporary();
  packer_.SetWorkingFolder(ctx_.temp_folder);
  packer_.SetPassword("");
  // Reset before the route is chosen, so an early return still reports zeros through RunSession.
  counters_ = SessionCounters{};
  const std::optional<RouteTarget> target = host_.BeginConnectionRoute();
  if (!target) return SessionOutcome::kNotStarted;

  // BadKey derives from std::runtime_error, so its handler must stay before the std::exception
  // one. That one is reached by SessionAbort and any other standard exception.
  try {
    conn_ = host_.Connect(*target);
    host_.ConnectionChanged(conn_.get());
    Conversation();
    Log(22);
    host_.SetGauges(0, 0);
    host_.SessionSucceeded();
    Close();
    Completion(true);
    return SessionOutcome::kSuccess;
  } catch (const net::NetError& e) {
    Close();
    Log(51, e.what());
    // Only a network error deletes the temporary files again and runs Completion(false); Refused
    // and BadReply only close and re-enable the commands.
    host_.ConnectionFailed();
    DeleteTemporary();
    host_.SetGauges(0, 0);
    Completion(false);
    return SessionOutcome::kNetworkError;
  } catch (const Refused&) {
    Close();
    host_.SetCommandsEnabled(true);
    return SessionOutcome::kRefused;
  } catch (const BadReply&) {
    Close();
    host_.SetCommandsEnabled(true);
    return SessionOutcome::kBadReply;
  } catch (const BadKey&) {
    // The packer is closed first so the container it was working on can then be deleted.
    Log(21);
    packer_.Close();
    if (!open_container_.empty()) DeleteFileIfExists(open_container_);
    Close();
    Log(22);
    host_.SetCommandsEnabled(true);
    return SessionOutcome::kBadKey;
  } catch (const std::exception& e) {
    packer_.Close();
    if (!open_container_.empty()) DeleteFileIfExists(open_container_);
    Close();
    host_.SetCommandsEnabled(true);
    host_.ReportError(e.what());
    return SessionOutcome::kError;
  }
}

}  // namespace

SessionOutcome RunSession(SessionContext& context, SessionHost& host,
                          SessionCounters* counters) {
  Session session(context, host);
  SessionOutcome outcome = session.Run();
  if (counters) *counters = session.counters();
  return outcome;
}

// Returns an empty string when the system cache folder is unknown or a folder cannot be created;
// each created level is then limited to its owner with mode 0700.
std::string SessionTempFolder(const std::string& program_folder) {
  std::string folder = SpecialFolderPath(SpecialFolder::kInternetCache);
  if (folder.empty()) return folder;
  folder += "/kestrix/";
  if (!ForceDirectories(folder)) return {};
  ::chmod(HostPath(folder).c_str(), 0700);
  // The session's files have fixed names, so every installation of the
  // user gets a folder of its own (named by its program folder).
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : program_folder) {
    hash = (hash ^ c) * 1099511628211ull;
  }
  // Sixteen hex digits plus the terminating NUL, so each program folder path maps to its own
  // subfolder of kestrix/.
  char name[17];
  std::snprintf(name, sizeof name, "%016llx",
                static_cast<unsigned long long>(hash));
  folder += std::string(name) + "/";
  if (!ForceDirectories(folder)) return {};
  ::chmod(HostPath(folder).c_str(), 0700);
  return folder;
}

}  // namespace kx::client
