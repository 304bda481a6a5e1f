/*
 * Stores rich-text messages for accounts. QueueMessage adds a row with sended false. The delivery
 * side walks an account's unsent rows with ListUnsentMessages, writes each body to a file with
 * WriteMessageBody, then marks or deletes the row. ListMessages and CountUnsentMessages serve the
 * display. QueueMessage and the walk use Q; the rest use Query.
 */
#include "server/store/messages.h"

#include <fstream>

#include "common/host_text.h"
#include "server/store/sql_util.h"

namespace kx::server {

Status QueueMessage(db::DataModule& dm, int64_t usernum, std::string_view rtf) {
  // Queuing takes Q and the second busy flag, not Query.
  auto q = dm.Q().Lock();
  if (!q->Prepare("insert into messages (usernum,timestamp,sended,body) "
                  "values (:usernum,:timestamp,:sended,:body)"))
    return StatementFailure(*q, "queuing the message");
  q->SetInt(":usernum", usernum);
  q->SetText(":timestamp", NowStamp());
  q->SetBool(":sended", false);
  // The body is stored as a blob, byte for byte, so WriteMessageBody can write it back unchanged.
  q->SetBlob(":body", rtf);
  if (!q->Exec()) return StatementFailure(*q, "queuing the message");
  return {};
}

Result<int64_t> CountUnsentMessages(db::DataModule& dm, int64_t usernum) {
  auto q = dm.Query().Lock();
  if (!q->Prepare("select count(i) from messages where sended=0 and usernum=" +
                  std::to_string(usernum)) ||
      !q->Open())
    return StatementFailure(*q, "counting the messages");
  // count returns one row, so its first column is the number; an account with no waiting messages
  // gives 0.
  return q->IntAt(0);
}

Status ListUnsentMessages(db::DataModule& dm, int64_t usernum,
                          const std::function<bool(int64_t message)>& each) {
  auto q = dm.Q().Lock();
  if (!q->Prepare("select i from messages where usernum=:x and sended=0 "
                  "order by [timestamp] asc, i asc"))
    return StatementFailure(*q, "listing the messages");
  q->SetInt(":x", usernum);
  if (!q->Open()) return StatementFailure(*q, "listing the messages");
  // The numbers are read first: the caller changes rows of this table while
  // the walk goes on, which an open result of the same connection must not
  // see half-way.
  std::vector<int64_t> numbers;
  for (; !q->Eof(); q->Next()) numbers.push_back(q->Int("i"));
  // A read error ends the call before any callback runs.
  if (!q->error().empty()) return StatementFailure(*q, "listing the messages");
  // The result is closed before the first callback, while the guard on Q stays until the function
  // returns.
  q->Close();
  // A false from each ends the walk early and still reports success.
  for (int64_t n : numbers)
    if (!each(n)) break;
  return {};
}

Status WriteMessageBody(db::DataModule& dm, int64_t message,
                        const std::string& file_cp1251) {
  std::string body;
  {
    auto q = dm.Query().Lock();
    if (!q->Prepare("select body from messages where i=" +
                    std::to_string(message)) ||
        !q->Open())
      return StatementFailure(*q, "reading the message");
    // An unknown number fails here rather than writing an empty file.
    if (q->Eof()) return Status::Fail("no message " + std::to_string(message));
    body = q->Blob("body");
  }
  std::ofstream out(HostPath(file_cp1251), std::ios::binary | std::ios::trunc);
  out.write(body.data(), static_cast<std::streamsize>(body.size()));
  out.close();
  if (!out) return Status::Fail("cannot write " + Cp1251ToUtf8(file_cp1251));
  return {};
}

Status MarkMessageSent(db::DataModule& dm, int64_t message) {
  auto q = dm.Query().Lock();
  return ExecPlain(
      *q, "update messages set sended=1 where i=" + std::to_string(message));
}

Status DeleteMessage(db::DataModule& dm, int64_t message) {
  auto q = dm.Query().Lock();
  return ExecPlain(*q,
                   "delete from messages where i=" + std::to_string(message));
}

Result<std::vector<MessageListEntry>> ListMessages(db::DataModule& dm,
                                                   int64_t usernum) {
  auto q = dm.Query().Lock();
  if (!q->Prepare("select [timestamp],sended,i from messages where usernum=" +
                  std::to_string(usernum) +
                  " order by [timestamp] desc, i desc") ||
      !q->Open())
    return StatementFailure(*q, "listing the messages");
  std::vector<MessageListEntry> list;
  for (; !q->Eof(); q->Next())
    list.push_back({q->Text("timestamp"), q->Bool("sended"), q->Int("i")});
  return list;
}

}  // namespace kx::server
