// Server session: the message phase (the account's unsent messages, each
// marked sent only after the client's "OK") and the settings phase (the
// pending profile, sent once).
#include "common/filetools.h"
#include "common/language.h"
#include "server/session/session_impl.h"
#include "server/store/messages.h"
#include "server/store/profiles.h"

namespace kx::server {

void Session::SendMessages() {
  const std::string& outbuf = folders_.outbuf_folder;
  std::int64_t account = Must(FindAccountByLogin(dm_, login_));
  // The numbers are taken in one walk and the count line announces exactly
  // those, so a message queued meanwhile waits for the next session instead
  // of breaking the announced count.
  std::vector<std::int64_t> waiting;
  Must(ListUnsentMessages(dm_, account, [&](std::int64_t message) {
    waiting.push_back(message);
    return true;
  }));
  Write(std::to_string(waiting.size()));
  if (waiting.empty()) return;
  packer_->SetWorkingFolder(outbuf);
  message_file_ = outbuf + std::string(protocol::kMessageFile);
  for (std::int64_t message : waiting) {
    Must(WriteMessageBody(dm_, message, message_file_));
    send_temp_ = UniqueTempName(
        outbuf, IsPlainFileName(login_) ? login_ : std::string("session"));
    std::string container = outbuf + send_temp_;
    auto packed = protocol::PackList(*packer_, key_, container, outbuf,
                                     std::string(protocol::kMessageFile));
    if (!packed.status) throw SessionError(packed.status.message());
    SendFileBlock(container);
    bool confirmed = Read() == protocol::kOk;
    DeleteFileIfExists(container);
    DeleteFileIfExists(message_file_);
    send_temp_.clear();
    if (!confirmed) {
      connection_.Close();
      throw SessionEnd();
    }
    Must(MarkMessageSent(dm_, message));
    LogBoth(FormatMessage(Messages(37), name_));
  }
  message_file_.clear();
}

void Session::SendSettings() {
  std::optional<std::string> profile = Must(FetchSettingsProfile(dm_, number_));
  if (!profile) {
    Write(protocol::kSettingsNo);
    return;
  }
  std::string bytes = *profile + "\r\n";
  Write(protocol::kSettingsYes);
  Write(std::to_string(bytes.size()));
  connection_.WriteBlock(bytes);
  Must(DeleteSettingsProfile(dm_, number_));
  LogBoth(FormatMessage(Messages(38), name_));
}

}  // namespace kx::server
