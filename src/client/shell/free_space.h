// Client shell: the free-space precondition of a connection — every file
// system holding a working folder must have more than `diskspace_free` MB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/log/client_log.h"
#include "client/store/client_options.h"

namespace kx::client {

// Free bytes of the file system holding the folder (or its nearest existing
// parent); -1 when it cannot be determined (also for a relative path).
int64_t FreeSpaceOf(const std::string& folder);

// The folders the check looks at, one per file system, in option order:
// dir_in, dir_out, dir_inbuf, dir_outbuf and dir_arc when send_action is 2.
// Empty values are left out.
std::vector<std::string> FoldersToCheck(const ClientOptions& options);

// CheckFreeSpace: true when `diskspace_warning` is off or every file system
// has more than diskspace_free * 1 MiB free; otherwise logs Messages74 with
// the first folder short of room and returns false.
bool CheckFreeSpace(const ClientOptions& options, ClientLog& log);

}  // namespace kx::client
