// Client shell: the rows of the results window after a session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/session/session_host.h"
#include "client/shell/front_end.h"

namespace kx::client {

// "-" unless unpacked > 0 and packed < unpacked; then 100 - round(packed /
// unpacked * 100), halves to even, followed by "%".
std::string SavingText(uint32_t packed, uint32_t unpacked);

// Heading text of the window (ReportForm2 or its default).
std::string ResultsHeading();

// Nine label/value rows with separators after rows 4 and 8; numbers with
// FormatThousands, byte values followed by a blank and Messages52.
std::vector<ResultsRow> ResultsRows(const SessionCounters& counters,
                                    int64_t unread_messages);

}  // namespace kx::client
