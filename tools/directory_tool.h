// ringhold-dir: the sysop's tool for the callback directory, for when a
// member moves or a number was registered in error. It lists the records,
// finds them by phone or by name, removes records and exports the file as
// CSV. The file is read and rewritten by the callback directory's own
// routines, so the record format never changes and a run of the door that
// is appending at the same moment loses nothing (see callback_directory.h).
// list, find and export read the file as a stream, a block of records at a
// time (a table twice: first for its columns' widths), so their memory does
// not grow with the file; remove reads and rewrites it whole.
#ifndef TOOLS_DIRECTORY_TOOL_H_
#define TOOLS_DIRECTORY_TOOL_H_

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "verifier/callback_directory.h"
#include "verifier/callback_directory_record.h"

namespace tools {

// A number given with --phone, its digits worked out once.
class PhoneQuery {
 public:
  explicit PhoneQuery(std::string_view text);
  // find --phone: the text appears in the stored phone (as VisibleText
  // shows it), or in its digits: both without the dashes, blanks, dots and
  // parentheses that set the digits apart, and the NUL bytes after a short
  // number, so that 7035550142 and 555.01 find 703-555-0142.
  bool Matches(const verifier::CallbackDirectoryRecord& record) const;
  // remove --phone: the text is the whole stored number, compared in the
  // same way: 555-0199 is the record 5550199.
  bool Equals(const verifier::CallbackDirectoryRecord& record) const;

 private:
  std::string text_, key_;
};

// A name given with --name: the text appears in the counted name, letters
// a to z in either case, as typed or, where it is UTF-8, in code page 437
// as the BBS stores names (so "M\u00fcller", as list shows it, finds
// "M\x81ller").
class NameQuery {
 public:
  explicit NameQuery(std::string_view text);
  bool Matches(const verifier::CallbackDirectoryRecord& record) const;

 private:
  // Both with a to z upper-cased; `cp437_` empty when there is no other form.
  std::string typed_, cp437_;
};

// A record with its number in the file (from 1).
using NumberedRecord = std::pair<uint64_t, verifier::CallbackDirectoryRecord>;

// The records as a table: number, phone, name, date, user record number.
void ListRecords(std::ostream& out, const std::vector<NumberedRecord>& records);

// Removes the records numbered in `numbers` (from 1), or with `phone` not
// empty the records that PhoneQuery(phone).Equals, from the file `name`: when more
// than one does, all of them with `all`, and none without (`error` lists
// them). A file ending in a partial record is refused unless
// `keep_partial`, which keeps those bytes at the end. The records removed
// go to `removed`. On failure the file is unchanged and `error` tells why.
bool RemoveRecords(const std::string& name, const std::set<uint64_t>& numbers,
                   const std::string& phone, bool all, bool keep_partial,
                   std::vector<NumberedRecord>* removed, uint64_t* left, std::string* error);

// The whole command line (the arguments after the program name); returns
// the exit code: 0 done (find: something found), 1 find found nothing,
// 2 bad arguments or a file that cannot be read or changed.
int RunDirectoryTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& errors);

}  // namespace tools

#endif  // TOOLS_DIRECTORY_TOOL_H_
