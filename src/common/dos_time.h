// Packed DOS date and time (date in the high 16 bits, time in the low 16
// bits, local time, 2-second steps) as containers and date/time lists carry
// last-write times.
#pragma once

#include <cstdint>
#include <ctime>

namespace kx {

// Local time of `t` packed as DOS date and time. Seconds are rounded down to
// an even number; times before 1980-01-01 give 1980-01-01 00:00:00 and times
// after 2107-12-31 23:59:58 give that last value.
uint32_t ToDosDateTime(std::time_t t);

// The time of a packed DOS date and time taken as local time. Fields out of
// range (month 0 or 13, second 60...) are normalised as mktime does; a value
// whose month or day is 0 is read as 1980-01-01 of that time of day.
std::time_t FromDosDateTime(uint32_t dos);

}  // namespace kx
