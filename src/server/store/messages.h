// Server data store: the queue of rich-text messages to clients (`messages`).
// QueueMessage and the walk of unsent messages use Q under the second busy
// flag; everything else Query under the main one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/guarded.h"
#include "server/store/result.h"

namespace kx::server {

// Queues one message for one account (sended false, timestamp now). Q.
Status QueueMessage(db::DataModule& dm, int64_t usernum, std::string_view rtf);

// Messages of the account still waiting. Query.
Result<int64_t> CountUnsentMessages(db::DataModule& dm, int64_t usernum);

// Holds Q for the whole walk and calls `each` with the number of every
// unsent message of the account, oldest first; `each` may take Query (the
// order second-then-main) and returns false to stop. Q is released on every
// path, an exception thrown by `each` included.
Status ListUnsentMessages(db::DataModule& dm, int64_t usernum,
                          const std::function<bool(int64_t message)>& each);

// Creates or replaces the file (CP1251 path) with exactly the body. Query.
Status WriteMessageBody(db::DataModule& dm, int64_t message,
                        const std::string& file_cp1251);
Status MarkMessageSent(db::DataModule& dm, int64_t message);
Status DeleteMessage(db::DataModule& dm, int64_t message);

struct MessageListEntry {
  std::string timestamp;  // "yyyy-mm-dd hh:mm:ss.zzz"
  bool sended = false;
  int64_t i = 0;
};
// The account's messages, newest first. Query.
Result<std::vector<MessageListEntry>> ListMessages(db::DataModule& dm,
                                                   int64_t usernum);

}  // namespace kx::server
