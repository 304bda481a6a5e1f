// Server session: the two file phases — receiving the client's files into
// the in folder and sending the out folder's files, with the list exchanges
// of the checksum and date/time modes.
#include <sys/statvfs.h>

#include "common/filetools.h"
#include "common/host_text.h"
#include "common/language.h"
#include "server/session/session_impl.h"

namespace kx::server {

using protocol::kMaxPayloadSize;

std::string TempSuffix(const std::string& login) {
  // The login names the temporary files; one that is not a plain name
  // cannot be part of a file name.
  return IsPlainFileName(login) ? login : std::string("session");
}

protocol::ListLog Session::MakeListLog() {
  protocol::ListLog log;
  // The callbacks capture this, so the ListLog must not outlive the session.
  log.in_use = [this](const std::string& path) {
    LogShown(FormatMessage(Messages(12), path));
  };
  log.skipped_name = [this](const std::string& host_name) {
    // Every character the system text cannot hold shows as "?".
    std::string shown;
    // Bytes below 0x80 pass through, each byte from 0xC0 up becomes one "?" and bytes 0x80–0xBF
    // are dropped. So a two-byte UTF-8 character shows as a single "?".
    for (unsigned char c : host_name) {
      if (c < 0x80) {
        shown += static_cast<char>(c);
      } else if (c >= 0xC0) {
        shown += '?';
      }
    }
    LogShown("File " + shown +
             " is skipped: its name cannot be written in the system's code "
             "page.");
  };
  return log;
}

void Session::LogTooLarge(const std::string& path) {
  LogBoth(name_ + ": " + path +
          " is 2 GB or more and cannot be sent; it is left where it is.");
}

void Session::CopyFileReplace(const std::string& source,
                              const std::string& target) {
  // Through a temporary name, so that a copy cut short is never taken for
  // the file.
  auto when = FileLastWriteTime(source);
  std::filesystem::path partial = HostPath(target);
  // For the target "dir/a.txt" the partial copy is "dir/.~a.txt.kxcopy", a name that
  // DeleteLeftovers recognises.
  partial.replace_filename(".~" + partial.filename().native() + ".kxcopy");
  std::error_code ec;
  std::filesystem::copy_file(HostPath(source), partial,
                             std::filesystem::copy_options::overwrite_existing,
                             ec);
  // std::filesystem::rename replaces an existing target, so the buffer never holds a half-written
  // file under the real name.
  if (!ec) std::filesystem::rename(partial, HostPath(target), ec);
  // Any failure is silent: the partial file is removed and the target is left untouched.
  if (ec) {
    std::filesystem::remove(partial, ec);
    return;
  }
  // The source's write time, when it could be read, is carried over only after the rename
  // succeeded.
  if (when) SetFileLastWriteTime(target, *when);
}

void Session::ReceiveBlock(const std::string& path, std::int64_t size) {
  // The folder is everything up to and including the last delimiter. With no delimiter, npos + 1
  // wraps to 0 and the folder is empty.
  std::string folder = path.substr(0, path.rfind(kPathDelimiter) + 1);
  struct statvfs st {};
  // If statvfs fails, the space test is skipped and the write is attempted anyway.
  if (::statvfs(HostPath(folder).c_str(), &st) == 0 &&
      static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize <
          static_cast<std::uint64_t>(size)) {
    throw SessionError("no room for " + std::to_string(size) + " bytes in " +
                       folder);
  }
  if (!connection_.ReadBlockToFile(HostPath(path),
                                   static_cast<std::uint64_t>(size))) {
    throw SessionError("cannot write " + path);
  }
}

void Session::SendFileBlock(const std::string& path) {
  std::int64_t size = FileSizeOf(path);
  // The size line is written only once the size is known and fits within kMaxPayloadSize.
  if (size < 0 || size > kMaxPayloadSize) {
    throw SessionError("cannot send " + path);
  }
  Write(std::to_string(size));
  if (!connection_.WriteBlockFromFile(HostPath(path),
                                      static_cast<std::uint64_t>(size))) {
    throw SessionError("cannot read " + path);
  }
}

void Session::Upload() {
  // List mode first runs the list exchange; plain mode goes straight to the files.
  if (ListMode()) ReceiveOffer();
  ReceiveFiles();
}

void Session::ReceiveOffer() {
  const std::string& inbuf = folders_.inbuf_folder;
  const std::string& outbuf = folders_.outbuf_folder;
  LogBoth(FormatMessage(
      Messages(mode_ == protocol::SyncMode::kChecksum ? 23 : 25), name_));
  // Anything but kSyncYes means no list is offered. The server answers kSyncNo and goes on to
  // receiving files.
  if (Read() != protocol::kSyncYes) {
    Write(protocol::kSyncNo);
    return;
  }
  std::int64_t size = ReadNumber(kMaxPayloadSize);
  std::string container = inbuf + std::string(protocol::kListContainer);
  ReceiveBlock(container, size);
  // A container that fails the key check ends the session with kRcBadKey. Before that, the
  // container and any list already extracted are deleted.
  if (!protocol::OpenChecked(*packer_, key_, container, inbuf,
                             std::string(protocol::kListFile))) {
    packer_->Close();
    LogDep(FormatMessage(Messages(24), name_));
    DeleteFileIfExists(container);
    DeleteFileIfExists(inbuf + std::string(protocol::kListFile));
    connection_.Close();
    StoreReturnCode(number_, kRcBadKey);
    throw SessionEnd();
  }
  if (auto status = protocol::ExtractAll(*packer_); !status) {
    throw SessionError(status.message());
  }
  protocol::ListOutcome compared = protocol::CompareOfferList(
      Form(), inbuf, folders_.in_folder, outbuf, *packer_, key_, MakeListLog());
  if (!compared.ok()) throw SessionError(compared.error);
  // When the comparison finds nothing, kSyncNo is sent and no request container follows.
  if (!compared.any) {
    Write(protocol::kSyncNo);
    return;
  }
  Write(protocol::kSyncYes);
  // The request container in outbuf is sent and then deleted, so it is never taken for an outgoing
  // file.
  std::string request = outbuf + std::string(protocol::kListContainer);
  SendFileBlock(request);
  DeleteFileIfExists(request);
}

void Session::ReceiveFiles() {
  const std::string& inbuf = folders_.inbuf_folder;
  const std::string& in = folders_.in_folder;
  // One temporary name serves every incoming file. receive_temp_ holds it so that
  // DeleteTemporaries can remove it after a break.
  receive_temp_ = UniqueTempName(inbuf, TempSuffix(login_));
  packer_->SetWorkingFolder(inbuf);
  std::string temp = inbuf + receive_temp_;
  for (;;) {
    // A kDoneSend line ends the loop. Any other line starts a file and is followed by the name,
    // the original size and the transfer size.
    if (Read() == protocol::kDoneSend) break;
    ++files_received_;
    std::string name = Read();
    std::int64_t file_size = ReadNumber(kMaxPayloadSize);
    std::int64_t transfer_size = ReadNumber(kMaxPayloadSize);
    // The name is refused only after both size lines were read, but before any byte of the file is
    // read.
    if (!IsPlainFileName(name)) {
      throw SessionError("file name refused: \"" + name + "\"");
    }
    file_bytes_received_ += file_size;
    transfer_bytes_received_ += transfer_size;
    // An earlier file of the same name in the in folder is removed before the new one arrives.
    DeleteFileIfExists(in + name);
    ReceiveBlock(temp, transfer_size);
    if (!protocol::OpenChecked(*packer_, key_, temp, in, name)) {
      packer_->Close();
      LogDep(FormatMessage(Messages(24), name_));
      DeleteFileIfExists(temp);
      connection_.Close();
      StoreReturnCode(number_, kRcBadKey);
      throw SessionEnd();
    }
    if (auto status = protocol::ExtractAll(*packer_); !status) {
      throw SessionError(status.message());
    }
    DeleteFileIfExists(temp);
    // The saving is logged only when the transfer was smaller than the file; an equal or larger
    // transfer gets the plain line.
    if (transfer_size < file_size) {
      LogBoth(FormatMessage(Messages(27), name_, name, file_size, transfer_size,
                            protocol::SavingPercent(transfer_size, file_size)) +
              "%)");
    } else {
      LogBoth(
          FormatMessage(Messages(28), name_, name, file_size, transfer_size));
    }
    // kOk is written only after the file was extracted and its temporary deleted.
    Write(protocol::kOk);
  }
  receive_temp_.clear();
  // stage_ 0 means no transfer is under way, so a break from now on stores kRcNetIdle.
  stage_ = 0;
  if (file_bytes_received_ > 0) {
    LogBoth(FormatMessage(Messages(29), name_));
    if (transfer_bytes_received_ < file_bytes_received_) {
      LogBoth(FormatMessage(Messages(30), transfer_bytes_received_,
                            file_bytes_received_,
                            protocol::SavingPercent(transfer_bytes_received_,
                                                    file_bytes_received_)) +
              "%");
    } else {
      LogBoth(FormatMessage(Messages(31), transfer_bytes_received_,
                            file_bytes_received_));
    }
  }
  if (files_received_ == 0) LogBoth(FormatMessage(Messages(32), name_));
}

void Session::Download() {
  const std::string& out = folders_.out_folder;
  const std::string& outbuf = folders_.outbuf_folder;
  send_items_.Clear();
  if (!ListMode()) {
    // Send action 1 copies (replacing); 0 and 2 move, but never over a file
    // still waiting in the buffer from an earlier session: that one goes
    // first and the newer copy waits in the out folder.
    // A file of 2 GiB or more fits no size line: it stays where it is.
    std::vector<std::string> skipped;
    for (const auto& file : FindFiles(out, "*.*", &skipped)) {
      // Files above kMaxPayloadSize stay in the out folder, and the second scan reports them.
      if (file.size > kMaxPayloadSize) continue;
      if (send_action_ == 1) {
        CopyFileReplace(out + file.name, outbuf + file.name);
      } else {
        MoveFileReplace(out + file.name, outbuf + file.name, false);
      }
    }
    auto log = MakeListLog();
    for (const auto& host_name : skipped) log.skipped_name(host_name);
    // Rescans the out folder after moving, so only the too-large files get reported.
    for (const auto& file : FindFiles(out, "*.*")) {
      if (file.size > kMaxPayloadSize) LogTooLarge(out + file.name);
    }
    // stage_ 1 is set before kYes, so a break from here on stores kRcNetPlainDownload.
    stage_ = 1;
    Write(protocol::kYes);
    // The total line carries at most 32 bits; what does not fit waits in
    // the buffer for the next session.
    for (const auto& file : FindFiles(outbuf, "*.*")) {
      if (file.size > kMaxPayloadSize) {
        LogTooLarge(outbuf + file.name);
        continue;
      }
      // A file that would overflow the total is skipped without stopping the loop. With 100 bytes
      // left below kMaxTotalSize, a 500-byte file waits while a later 50-byte file is still sent.
      if (send_items_.total + file.size > protocol::kMaxTotalSize) continue;
      send_items_.Add(file.name, file.size);
    }
  } else {
    stage_ = 3;
    Write(protocol::ModeLine(mode_));
    // Without a request from the client nothing is sent, yet the count and total lines still go
    // out, as 0 and 0.
    if (!PrepareListDownload()) send_items_.Clear();
  }
  Write(std::to_string(send_items_.items.size()));
  Write(std::to_string(send_items_.total));
  if (!send_items_.items.empty()) SendFiles();
  Write(protocol::kDoneSend);
  stage_ = 0;

  if (file_bytes_sent_ > 0) {
    LogBoth(FormatMessage(Messages(33), name_));
    if (transfer_bytes_sent_ < file_bytes_sent_) {
      LogBoth(
          FormatMessage(Messages(48), transfer_bytes_sent_, file_bytes_sent_) +
          " " +
          std::to_string(
              protocol::SavingPercent(transfer_bytes_sent_, file_bytes_sent_)) +
          "%");
    } else {
      LogBoth(
          FormatMessage(Messages(49), transfer_bytes_sent_, file_bytes_sent_));
    }
  }
  if (files_sent_ == 0) LogBoth(FormatMessage(Messages(34), name_));
  if (mode_ == protocol::SyncMode::kChecksum) {
    LogDep(FormatMessage(Messages(35), name_));
  } else if (mode_ == protocol::SyncMode::kDateTime) {
    LogDep(FormatMessage(Messages(36), name_));
  }
  // Files in either direction count, so a session that only received files still stores the files
  // code of its mode.
  bool any = files_received_ + files_sent_ > 0;
  StoreReturnCode(number_, ListMode()
                               ? (any ? kRcListFiles : kRcListNoFiles)
                               : (any ? kRcPlainFiles : kRcPlainNoFiles));
}

bool Session::PrepareListDownload() {
  const std::string& inbuf = folders_.inbuf_folder;
  const std::string& outbuf = folders_.outbuf_folder;
  std::string list = outbuf + std::string(protocol::kListFile);
  std::string container = outbuf + std::string(protocol::kListContainer);
  protocol::ListOutcome built = protocol::BuildOfferList(
      list, folders_.out_folder, Form(), &send_items_, MakeListLog());
  // Too-large files are reported even when building the list failed.
  for (const auto& path : built.too_large) LogTooLarge(path);
  if (!built.ok()) throw SessionError(built.error);
  if (built.any) {
    Write(protocol::kSyncYes);
    auto packed = protocol::PackList(*packer_, key_, container, outbuf,
                                     std::string(protocol::kListFile));
    if (!packed.status) throw SessionError(packed.status.message());
    SendFileBlock(container);
    DeleteFileIfExists(container);
    DeleteFileIfExists(list);
  } else {
    Write(protocol::kSyncNo);
  }
  // Anything but kSyncYes returns false, and Download then sends nothing.
  if (Read() != protocol::kSyncYes) return false;
  std::int64_t size = ReadNumber(kMaxPayloadSize);
  std::string request = inbuf + std::string(protocol::kReceiveContainer);
  ReceiveBlock(request, size);
  // A key failure here is thrown as SessionError, so unlike in the upload no kRcBadKey is stored.
  if (auto opened = protocol::OpenChecked(*packer_, key_, request, inbuf,
                                          std::string(protocol::kListFile));
      !opened) {
    packer_->Close();
    DeleteFileIfExists(request);
    throw SessionError(opened.message());
  }
  if (auto status = protocol::ExtractAll(*packer_); !status) {
    throw SessionError(status.message());
  }
  DeleteFileIfExists(request);
  // ApplyRequestList works from the extracted request in inbuf together with the out folder and
  // outbuf, and updates send_items_ under send_action_.
  protocol::ListOutcome applied = protocol::ApplyRequestList(
      inbuf, folders_.out_folder, outbuf, send_action_, &send_items_);
  if (!applied.ok()) throw SessionError(applied.error);
  return true;
}

void Session::SendFiles() {
  const std::string& outbuf = folders_.outbuf_folder;
  // As with receiving, send_temp_ keeps the name so that a break leaves no temporary behind.
  send_temp_ = UniqueTempName(outbuf, TempSuffix(login_));
  std::string temp = outbuf + send_temp_;
  packer_->SetWorkingFolder(outbuf);
  protocol::PackingMasks masks;
  if (env_.masks) {
    PackingMasks loaded = env_.masks();
    masks.pack = std::move(loaded.compress);
    masks.no_pack = std::move(loaded.no_compress);
  }
  // Each file goes out as kMore, name, original size, transfer size and packed flag, followed by
  // the block itself.
  for (const auto& item : send_items_.items) {
    ++files_sent_;
    Write(protocol::kMore);
    Write(item.name);
    Write(std::to_string(item.size));
    file_bytes_sent_ += item.size;
    // ChoosePackingServer leaves the bytes to send in temp and reports their size and whether they
    // were packed.
    protocol::PackingChoice choice = protocol::ChoosePackingServer(
        *packer_, key_, masks, temp, outbuf, item.name,
        static_cast<std::uint64_t>(item.size));
    if (!choice.status) throw SessionError(choice.status.message());
    std::int64_t transfer = static_cast<std::int64_t>(choice.transfer_size);
    // A container that grew past kMaxPayloadSize cannot be described by the size line, so it ends
    // the session.
    if (transfer > kMaxPayloadSize) {
      throw SessionError("container too large: " + item.name);
    }
    transfer_bytes_sent_ += transfer;
    Write(std::to_string(transfer));
    Write(choice.packed ? protocol::kPacked : protocol::kNoPack);
    if (!connection_.WriteBlockFromFile(HostPath(temp),
                                        static_cast<std::uint64_t>(transfer))) {
      throw SessionError("cannot read " + temp);
    }
    std::string line;
    if (choice.packed && transfer < item.size) {
      line =
          FormatMessage(Messages(45), name_, item.name, item.size, transfer) +
          " " + std::to_string(protocol::SavingPercent(transfer, item.size)) +
          "%)";
    } else if (choice.packed) {
      line = FormatMessage(Messages(47), name_, item.name, item.size, transfer);
    } else {
      line = FormatMessage(Messages(46), name_, item.name, item.size);
    }
    if (Read() != protocol::kOk) {
      DeleteFileIfExists(temp);
      connection_.Close();
      throw SessionEnd();
    }
    LogBoth(line);
    DeleteFileIfExists(temp);
    // The file leaves the buffer only after kOk: send action 2 moves it into the archive folder,
    // and any other action deletes it.
    if (send_action_ == 2) {
      MoveFileReplace(outbuf + item.name, folders_.arc_folder + item.name,
                      true);
    } else {
      DeleteFileIfExists(outbuf + item.name);
    }
  }
  send_temp_.clear();
}

}  // namespace kx::server
