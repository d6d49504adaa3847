// Test support: the text of a DOOR.SYS as a host writes it.
#ifndef TESTING_DOOR_SYS_TEXT_H_
#define TESTING_DOOR_SYS_TEXT_H_

#include <string>
#include <utility>
#include <vector>

namespace fakes {

// A DOOR.SYS of `count` lines (at least 26): the caller on the lines the
// door reads (1 "COM1:", 2 the rate "2400", 10 the name "Joe Caller", 12
// and 13 the phones "703-555-0142" and "202-555-9876", 14 the password
// "SECRET", 26 the user record number "8"), "x" and its number on every
// other line; each of `lines` (a line's number and text) in place of what
// stands there; joined with `end`.
inline std::string DoorSysText(const std::vector<std::pair<int, std::string>>& lines = {},
                               int count = 52, const std::string& end = "\r\n") {
  std::vector<std::string> text(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) text[static_cast<size_t>(i)] = "x" + std::to_string(i + 1);
  const std::vector<std::pair<int, std::string>> caller = {
      {1, "COM1:"},         {2, "2400"},    {10, "Joe Caller"}, {12, "703-555-0142"},
      {13, "202-555-9876"}, {14, "SECRET"}, {26, "8"}};
  for (const auto& [number, value] : caller)
    if (number <= count) text[static_cast<size_t>(number - 1)] = value;
  for (const auto& [number, value] : lines) text[static_cast<size_t>(number - 1)] = value;
  std::string joined;
  for (const std::string& line : text) joined += line + end;
  return joined;
}

}  // namespace fakes

#endif  // TESTING_DOOR_SYS_TEXT_H_
