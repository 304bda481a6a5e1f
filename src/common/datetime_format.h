// Date-and-time pictures of the logs and reports ("[dd.mm.yyyy hh:mm:ss]").
//
// Specifiers (letters in either case): d dd (day), ddd dddd (short/long day
// name), m mm (month, or minutes right after an hour specifier), mmm mmmm
// (short/long month name, English), yy yyyy (year: one or two letters give
// two digits, more give four), h hh (hour of 24, of 12 when the picture also
// holds am/pm or a/p), n nn (minutes), s ss (seconds), z zzz (milliseconds),
// am/pm and a/p. Text in double or single quotes is copied without the
// quotes; every other character, brackets and spaces included, stands for
// itself.
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

namespace kx {

inline constexpr std::string_view kDefaultDateTimePicture =
    "[dd.mm.yyyy hh:mm:ss]";

// `milliseconds` fills z/zzz (a std::tm has none).
std::string FormatDateTime(std::string_view picture, const std::tm& time,
                           int milliseconds = 0);

// The time point in local time.
std::string FormatDateTime(std::string_view picture,
                           std::chrono::system_clock::time_point when);

}  // namespace kx
