#pragma once
// Reading the texts an error holder collected.
#include <string>

class CErrorHolder;

namespace vorlix::test {
// The location part of the holder's first text ("<message> (0x%08X) <location>."), or the whole
// text when it has none.
std::string FirstLocation(CErrorHolder &errors);
}  // namespace vorlix::test
