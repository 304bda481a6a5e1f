// Server session: the state of one running session and its phases; used
// only by the session's own sources.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "protocol/container_packer.h"
#include "protocol/offer_list.h"
#include "protocol/packing.h"
#include "protocol/wire.h"
#include "server/session/session.h"
#include "server/store/accounts.h"

namespace kx::server {

// An error that ends the session without a return code: file system,
// database, packer, a malformed line or list from the peer.
// Suffix of the session's unique temporary names ("$.<login>").
std::string TempSuffix(const std::string& login);

class SessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ends the session at once after the caller has done its own recording
// (refusals, a payload that does not open, a missing "OK").
struct SessionEnd {};

class Session {
 public:
  Session(net::Connection& connection, const SessionEnv& env);
  void Run();

 private:
  // Phases.
  void Handshake();
  void Upload();
  void ReceiveOffer();
  void ReceiveFiles();
  void Download();
  bool PrepareListDownload();
  void SendFiles();
  void SendMessages();
  void SendSettings();

  // Frame.
  void OnNetError(const net::NetError& e);
  void OnError(const std::string& text);
  void Refuse();
  void DeleteTemporaries();
  // Removes what a session of this account that never ended (a server
  // killed mid-session) left in the buffer folders, so none of it is
  // offered as a file.
  void DeleteLeftovers();
  void StoreReturnCode(std::int64_t account, int code);

  // Lines and payloads.
  std::string Read() { return connection_.ReadLine(); }
  void Write(std::string_view line) { connection_.WriteLine(line); }
  std::int64_t ReadNumber(std::int64_t max);
  // Receives `size` bytes into `path` after checking the space for it.
  void ReceiveBlock(const std::string& path, std::int64_t size);
  void SendFileBlock(const std::string& path);

  // Log lines: shown (server log and view), account-dependent (view when
  // the account shows its lines), account log, and both of the last two.
  void LogShown(const std::string& text);
  void LogDep(const std::string& text);
  void LogAcc(const std::string& text);
  void LogBoth(const std::string& text) {
    LogDep(text);
    LogAcc(text);
  }

  template <typename T>
  T Must(Result<T> result) {
    if (!result) throw SessionError(result.error());
    return std::move(result.value());
  }
  void Must(const Status& status) {
    if (!status) throw SessionError(status.error());
  }

  bool ListMode() const { return mode_ != protocol::SyncMode::kPlain; }
  protocol::ListForm Form() const {
    return mode_ == protocol::SyncMode::kChecksum
               ? protocol::ListForm::kChecksum
               : protocol::ListForm::kDateTime;
  }
  protocol::ListLog MakeListLog();
  // A file too large for any size line, left where it is.
  void LogTooLarge(const std::string& path);
  // Send action 1: copies a file into the buffer, replacing, with its time.
  static void CopyFileReplace(const std::string& source,
                              const std::string& target);

  net::Connection& connection_;
  const SessionEnv& env_;
  db::DataModule& dm_;
  ServerOptions options_;
  AccountSessionScope account_scope_;

  std::string peer_;
  std::string login_;
  bool login_read_ = false;
  bool show_ = false;
  std::int64_t number_ = 0;
  std::string name_;
  AccountLogging logging_;
  AccountFolders folders_;
  int send_action_ = 0;
  protocol::SyncMode mode_ = protocol::SyncMode::kPlain;
  protocol::PackKey key_;
  std::unique_ptr<protocol::Packer> packer_;
  int stage_ = 0;

  std::int64_t files_received_ = 0;
  std::int64_t file_bytes_received_ = 0;
  std::int64_t transfer_bytes_received_ = 0;
  std::int64_t files_sent_ = 0;
  std::int64_t file_bytes_sent_ = 0;
  std::int64_t transfer_bytes_sent_ = 0;
  protocol::SendItems send_items_;

  // Temporary files of this session, deleted on every way out.
  std::string receive_temp_;  // container of a received file (inbuf)
  std::string send_temp_;     // container of a sent file or message (outbuf)
  std::string message_file_;  // "$$$.rtf" (outbuf)
};

}  // namespace kx::server
