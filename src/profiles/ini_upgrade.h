#pragma once

#include <string>
#include <string_view>

namespace quillo::profiles {

// The shipped INI files say which edition of their content they are in "[quillo]
// DataVersion"; a user's copy records the edition it was last brought up to.
inline constexpr std::string_view DataVersionSection = "quillo";
inline constexpr std::string_view DataVersionKey = "DataVersion";

// The DataVersion of an INI text; 1 when it has none (the first release's files had none) or
// when its value is no integer.
int DataVersion(std::string_view text);

// The user's copy of a shipped INI file brought up to the shipped text, when the copy's
// DataVersion is lower than the shipped one; else the copy unchanged.
//
// Only adds: every shipped section the copy lacks goes to the end, with the comment lines just
// above its header; every shipped key a shared section lacks goes after that section's last
// key line, with the comment lines just above it; then the copy's DataVersion becomes the
// shipped one. Every line the user has stays as it was, in its order, with its own line end
// and the byte-order mark; new lines take the copy's first line end. Names compare
// case-insensitively and the first of duplicate sections or keys counts, as IniFile reads them.
std::string UpgradeIniText(std::string_view userText, std::string_view shippedText);

}  // namespace quillo::profiles
