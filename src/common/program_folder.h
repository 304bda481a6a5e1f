// The program folder: where the database, kestrix.ini, languages/ and the
// logs of an installation live.
#pragma once

#include <string>

namespace kx {

// $KESTRIX_HOME when it is set, non-empty and representable in CP1251,
// otherwise the folder of the running executable. CP1251, always ending
// with "/".
std::string ProgramFolder();

}  // namespace kx
