#include "tools/directory_tool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <span>
#include <sstream>
#include <utility>

#include "platform/block_writer.h"
#include "platform/cp437.h"
#include "platform/option_table.h"
#include "platform/program_version.h"
#include "platform/report_text.h"
#include "platform/visible_text.h"
#include "tools/node_settings.h"
#include "verifier/callback_directory.h"
#include "verifier/verifier_settings.h"

namespace tools {

namespace {

using platform::BlockWriter;
using platform::Counted;
using platform::DecimalDigits;
using platform::PutCsvTextField;
using platform::PutNumber;
using platform::PutSpaces;
using platform::QuotedText;
using platform::VisibleForm;
using platform::VisibleText;
using verifier::CallbackDirectoryRecord;
using verifier::DirectoryContents;
using verifier::DirectoryReader;
using verifier::DirectoryRewrite;
using verifier::SettingName;
using verifier::VerifierSettings;

constexpr size_t kRecordSize = CallbackDirectoryRecord::kSize;

// The usage text; the default file is the one rv.cfg names.
std::string Usage() {
  return "Usage: ringhold-dir [--file FILE] [--keep-partial] COMMAND\n"
         "\n"
         "Commands:\n"
         "  list                          every record: number, phone, name, date, user record\n"
         "  find [--phone TEXT] [--name TEXT]\n"
         "                                the records whose phone or name holds TEXT\n"
         "  remove NUMBER...              remove these records (numbers as list shows them)\n"
         "  remove --phone PHONE [--all]  remove the record of this number (by its\n"
         "                                digits); --all: every record of it\n"
         "  export                        every record as CSV on standard output\n"
         "\n"
         "Options:\n"
         "  -f, --file FILE   the callback directory file (default: " +
         SettingName(&VerifierSettings::USERDIR) +
         " of ./rv.cfg)\n"
         "  --keep-partial    work on a file that ends in a partial record, keeping\n"
         "                    those bytes as they are\n"
         "  -h, --help        show this text\n"
         "  -V, --version     show the version\n"
         "\n"
         "Exit codes: 0 done, 1 find found nothing, 2 error.\n"
         "See ringhold-dir(1).\n";
}

// The bytes a phone number is compared without: the dashes, blanks, dots
// and parentheses that only set its digits apart, and NUL (the padding
// after a short number in the BBS's field).
constexpr std::array<bool, 256> kNumberSeparator = [] {
  std::array<bool, 256> separator{};
  for (unsigned char c : {'-', '.', ' ', '(', ')', '\0'}) separator[c] = true;
  return separator;
}();

// A phone number as it is compared, at `out` (room for text.size() bytes);
// returns where it ends.
char* PutNumberKey(std::string_view text, char* out) {
  for (char c : text)
    if (!kNumberSeparator[static_cast<uint8_t>(c)]) *out++ = c;
  return out;
}

std::string NumberKey(std::string_view text) {
  std::string key(text.size(), '\0');
  key.resize(PutNumberKey(text, key.data()) - key.data());
  return key;
}

// The most bytes a field's visible form takes: four for each byte.
constexpr size_t kMostVisibleBytes = 4 * CallbackDirectoryRecord::kNameRoom;

// VisibleText(bytes) at `out`, which has room for 4 * bytes.size() bytes;
// returns where it ends and adds the columns it takes to `columns`.
char* PutVisible(std::string_view bytes, char* out, size_t* columns) {
  const VisibleForm* forms = platform::VisibleForms();
  size_t shown = 0;
  for (char c : bytes) {
    const VisibleForm& form = forms[static_cast<uint8_t>(c)];
    std::memcpy(out, form.text, sizeof form.text);
    out += form.size;
    shown += form.columns;
  }
  *columns += shown;
  return out;
}

// The columns VisibleText(bytes) takes.
size_t VisibleColumns(std::string_view bytes) {
  const VisibleForm* forms = platform::VisibleForms();
  size_t columns = 0;
  for (char c : bytes) columns += forms[static_cast<uint8_t>(c)].columns;
  return columns;
}

// The most bytes a text field of `bytes` bytes takes in the CSV: its
// visible form is four bytes a byte, and its CSV form twice that and three.
constexpr size_t CsvCellRoom(size_t bytes) {
  return 2 * 4 * bytes + 3;
}
// Every row fits in the room BlockWriter::Room() gives; the CSV's (number,
// phone, phone_hex, name, date, user record number, commas, CR LF) is the
// longest.
static_assert(20 + CsvCellRoom(CallbackDirectoryRecord::kPhoneSize) +
                  2 * CallbackDirectoryRecord::kPhoneSize +
                  CsvCellRoom(CallbackDirectoryRecord::kNameRoom) +
                  CsvCellRoom(CallbackDirectoryRecord::kDateSize) + 5 + 7 <=
              BlockWriter::kRowRoom);

// The table that list, find and remove print: a heading, then a row per
// record: number, phone, name, date, user record number, each column as
// wide as its widest cell (in characters on a terminal), the number and
// the user record number right-aligned.
class RecordTable {
 public:
  // Widens the columns for the record numbered `number`.
  void Measure(uint64_t number, const CallbackDirectoryRecord& record) {
    width_[0] = std::max(width_[0], DecimalDigits(number));
    width_[1] = std::max(width_[1], VisibleColumns(record.phone_field()));
    width_[2] = std::max(width_[2], VisibleColumns(record.name_text()));
    width_[3] = std::max(width_[3], VisibleColumns(record.date_field()));
    width_[4] = std::max(width_[4], DecimalDigits(record.userRecordNumber()));
  }

  void WriteHeading(BlockWriter& out) const {
    char* at = PutSpaces(out.Room(), width_[0] - 1);
    at = Put(at, "#  ");
    at = PutPadded(at, "Phone", 5, width_[1]);
    at = PutPadded(at, "Name", 4, width_[2]);
    at = PutPadded(at, "Date", 4, width_[3]);
    at = PutSpaces(at, width_[4] - 4);
    out.End(Put(at, "User\n"));
  }

  void WriteRow(BlockWriter& out, uint64_t number, const CallbackDirectoryRecord& record) const {
    char* at = PutNumber(out.Room(), number, width_[0]);
    at = Put(at, "  ");
    at = PutVisiblePadded(at, record.phone_field(), width_[1]);
    at = PutVisiblePadded(at, record.name_text(), width_[2]);
    at = PutVisiblePadded(at, record.date_field(), width_[3]);
    at = PutNumber(at, record.userRecordNumber(), width_[4]);
    *at++ = '\n';
    out.End(at);
  }

 private:
  static char* Put(char* out, std::string_view text) {
    return std::copy(text.begin(), text.end(), out);
  }
  // A cell of `columns` columns padded to `width`, and the two blanks after.
  static char* PutPadded(char* out, std::string_view text, size_t columns, size_t width) {
    return PutSpaces(Put(out, text), width - columns + 2);
  }
  static char* PutVisiblePadded(char* out, std::string_view bytes, size_t width) {
    size_t columns = 0;
    out = PutVisible(bytes, out, &columns);
    return PutSpaces(out, width - columns + 2);
  }

  // The headings' widths at least: "#", "Phone", "Name", "Date", "User".
  size_t width_[5] = {1, 5, 4, 4, 4};
};

// A text cell of the CSV: the bytes as VisibleText shows them, as
// CsvTextField writes them.
char* PutCsvText(char* out, std::string_view bytes) {
  char shown[kMostVisibleBytes];
  size_t columns = 0;
  const char* end = PutVisible(bytes, shown, &columns);
  return PutCsvTextField(std::string_view(shown, static_cast<size_t>(end - shown)), out);
}

// One row of the CSV: number, phone (without the NUL bytes that pad a
// short number), phone_hex (every byte), name, date, user record number.
void WriteCsvRow(BlockWriter& out, uint64_t number, const CallbackDirectoryRecord& record) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char* at = out.Room();
  at = std::to_chars(at, at + 20, number).ptr;
  *at++ = ',';
  std::string_view phone = record.phone_field();
  phone = phone.substr(0, phone.find_last_not_of('\0') + 1);
  at = PutCsvText(at, phone);
  *at++ = ',';
  for (char c : record.phone_field()) {
    *at++ = kHex[static_cast<uint8_t>(c) >> 4];
    *at++ = kHex[static_cast<uint8_t>(c) & 0x0F];
  }
  *at++ = ',';
  at = PutCsvText(at, record.name_text());
  *at++ = ',';
  at = PutCsvText(at, record.date_field());
  *at++ = ',';
  at = std::to_chars(at, at + 5, record.userRecordNumber()).ptr;
  *at++ = '\r';
  *at++ = '\n';
  out.End(at);
}

std::string PartialMessage(const std::string& name, uint64_t records, uint64_t tail) {
  const uint64_t size = records * kRecordSize + tail;
  return VisibleText(name) + ": " + Counted(size, "byte") + " is not a whole number of " +
         std::to_string(kRecordSize) + "-byte records (" + Counted(records, "record") + " and " +
         Counted(tail, "byte") +
         " more; those may be a record cut short). Nothing is done; with "
         "--keep-partial the whole records are used and the last bytes kept as they are";
}

// A program other than root makes the new file its own; when the old one
// belongs to someone else (the BBS's user) that would take it away from
// the door, so the removal is refused before anything is written.
bool OwnerKept(const std::string& path, std::string* error) {
  if (geteuid() == 0) return true;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return true;
  if (st.st_uid == geteuid()) return true;
  *error = VisibleText(path) + ": belongs to user " + std::to_string(st.st_uid) +
           "; a new file written by user " + std::to_string(geteuid()) +
           " would not. Run ringhold-dir as that user or as root";
  return false;
}

// Accepts digits alone and refuses 0, because records count from 1. Leading zeros are allowed: 007
// is record 7.
bool ParseRecordNumber(const std::string& text, uint64_t* number) {
  // Eighteen digits always fit in 64 bits, so stoull below cannot throw for a number out of range.
  if (text.empty() || text.size() > 18) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *number = std::stoull(text);
  return *number > 0;
}

// Calls `each(number, record)` for every record of the file, in order.
// False on a read error (`error` says why); stops early when the output
// fails (which main reports).
template <typename Each>
bool EachRecord(DirectoryReader& reader, const BlockWriter& out, std::string* error, Each each) {
  std::span<const CallbackDirectoryRecord> block;
  uint64_t number = 0;
  while (out.good()) {
    if (!reader.Next(&block, error)) return false;
    if (block.empty()) break;
    for (const CallbackDirectoryRecord& record : block) each(++number, record);
  }
  return true;
}

// list and find: the table of the records `take` takes, read twice (the
// columns' widths first); `heading` goes before it. Returns the records
// taken, or false on a read error.
template <typename Take>
bool WriteTable(DirectoryReader& reader, BlockWriter& out, const std::string& heading, Take take,
                uint64_t* taken, std::string* error) {
  RecordTable table;
  *taken = 0;
  if (!EachRecord(reader, out, error, [&](uint64_t n, const CallbackDirectoryRecord& record) {
        if (!take(record)) return;
        table.Measure(n, record);
        ++*taken;
      }))
    return false;
  out.Append(heading);
  if (*taken == 0) return true;
  table.WriteHeading(out);
  reader.Rewind();
  return EachRecord(reader, out, error, [&](uint64_t n, const CallbackDirectoryRecord& record) {
    if (take(record)) table.WriteRow(out, n, record);
  });
}

}  // namespace

PhoneQuery::PhoneQuery(std::string_view text) : text_(text), key_(NumberKey(text)) {}

bool PhoneQuery::Matches(const CallbackDirectoryRecord& record) const {
  if (text_.empty()) return false;
  char shown[4 * CallbackDirectoryRecord::kPhoneSize];
  size_t columns = 0;
  const char* end = PutVisible(record.phone_field(), shown, &columns);
  if (std::string_view(shown, static_cast<size_t>(end - shown)).find(text_) != std::string::npos)
    return true;
  if (key_.empty()) return false;
  char digits[CallbackDirectoryRecord::kPhoneSize];
  end = PutNumberKey(record.phone_field(), digits);
  return std::string_view(digits, static_cast<size_t>(end - digits)).find(key_) !=
         std::string::npos;
}

bool PhoneQuery::Equals(const CallbackDirectoryRecord& record) const {
  char digits[CallbackDirectoryRecord::kPhoneSize];
  const char* end = PutNumberKey(record.phone_field(), digits);
  return !key_.empty() && std::string_view(digits, static_cast<size_t>(end - digits)) == key_;
}

NameQuery::NameQuery(std::string_view text) : typed_(platform::UpperCaseAscii(std::string(text))) {
  if (platform::Utf8ToCp437(text, &cp437_) && cp437_ != text) {
    cp437_ = platform::UpperCaseAscii(cp437_);
  } else {
    cp437_.clear();
  }
}

bool NameQuery::Matches(const CallbackDirectoryRecord& record) const {
  const std::string_view name = record.name_text();
  char upper[CallbackDirectoryRecord::kNameRoom];
  for (size_t i = 0; i < name.size(); ++i) upper[i] = platform::UpperCaseAscii(name[i]);
  const std::string_view folded(upper, name.size());
  return folded.find(typed_) != std::string::npos ||
         (!cp437_.empty() && folded.find(cp437_) != std::string::npos);
}

void ListRecords(std::ostream& out, const std::vector<NumberedRecord>& records) {
  RecordTable table;
  for (const auto& [n, record] : records) table.Measure(n, record);
  BlockWriter writer(out);
  table.WriteHeading(writer);
  for (const auto& [n, record] : records) table.WriteRow(writer, n, record);
}

bool RemoveRecords(const std::string& name, const std::set<uint64_t>& numbers,
                   const std::string& phone, bool all, bool keep_partial,
                   std::vector<NumberedRecord>* removed, uint64_t* left, std::string* error) {
  removed->clear();
  // Holds the lock until the new file has been renamed over the old one.
  DirectoryRewrite rewrite;
  if (!rewrite.Open(name, error)) return false;
  const DirectoryContents& contents = rewrite.contents();
  if (!contents.tail.empty() && !keep_partial) {
    *error = PartialMessage(name, contents.records.size(), contents.tail.size());
    return false;
  }
  for (uint64_t n : numbers) {
    if (n > contents.records.size()) {
      *error = VisibleText(name) + ": there is no record " + std::to_string(n) +
               " (the file holds " + std::to_string(contents.records.size()) +
               "); nothing is removed";
      return false;
    }
  }
  const PhoneQuery query(phone);
  DirectoryContents kept;
  kept.tail = contents.tail;
  kept.records.reserve(contents.records.size());
  for (uint64_t n = 1; n <= contents.records.size(); ++n) {
    const CallbackDirectoryRecord& record = contents.records[n - 1];
    const bool remove = phone.empty() ? numbers.count(n) > 0 : query.Equals(record);
    if (remove) {
      removed->push_back({n, record});
    } else {
      kept.records.push_back(record);
    }
  }
  if (removed->empty()) {
    *error = VisibleText(name) + ": no record has the number " + QuotedText(phone) +
             "; nothing is removed (find --phone finds the records a number is part of)";
    return false;
  }
  if (!phone.empty() && removed->size() > 1 && !all) {
    std::ostringstream list;
    ListRecords(list, *removed);
    *error = VisibleText(name) + ": " + std::to_string(removed->size()) +
             " records have the number " + QuotedText(phone) +
             "; nothing is removed. Remove one by its record number, or " +
             "every one of them with --all:\n" + list.str();
    error->pop_back();  // the list's last line end
    removed->clear();
    return false;
  }
  if (!OwnerKept(rewrite.path(), error)) return false;
  if (!rewrite.Replace(kept, error)) {
    removed->clear();
    return false;
  }
  *left = kept.records.size();
  return true;
}

int RunDirectoryTool(const std::vector<std::string>& args, std::ostream& out,
                     std::ostream& errors) {
  std::string file_option, phone, name_text;
  bool keep_partial = false, have_phone = false, have_name = false, every = false;
  auto bad = [&](const std::string& why) {
    errors << "ringhold-dir: " << why << "\n\n" << Usage();
    return 2;
  };
  using platform::OptionValue;
  const platform::OptionTable table = {
      .options = {{.names = {"-f", "--file"},
                   .value = OptionValue::kJoined,
                   .into = &file_option,
                   .accepts = platform::NotEmpty,
                   .needs = "needs a file name"},
                  {.names = {"--keep-partial"}, .seen = &keep_partial},
                  {.names = {"--all"}, .seen = &every},
                  {.names = {"--phone"},
                   .value = OptionValue::kNext,
                   .into = &phone,
                   .seen = &have_phone,
                   .accepts = [](const std::string& value) { return !NumberKey(value).empty(); },
                   .needs = "needs a number"},
                  {.names = {"--name"},
                   .value = OptionValue::kNext,
                   .into = &name_text,
                   .seen = &have_name,
                   .accepts = platform::NotEmpty,
                   .needs = "needs a text"}}};
  const platform::ParsedOptions parsed = platform::ParseOptions(table, args);
  switch (parsed.kind) {
    case platform::ParsedOptions::kHelp:
      out << Usage();
      return 0;
    case platform::ParsedOptions::kVersion:
      out << "ringhold-dir (" << platform::kProgramVersion << ")\n";
      return 0;
    case platform::ParsedOptions::kError:
      return bad(parsed.error);
    case platform::ParsedOptions::kRun:
      break;
  }
  const std::vector<std::string>& words = parsed.operands;
  if (words.empty()) return bad("no command given");
  const std::string command = words[0];
  const std::vector<std::string> operands(words.begin() + 1, words.end());
  if (command != "list" && command != "find" && command != "remove" && command != "export")
    return bad("unknown command " + QuotedText(command));
  if (command != "remove" && !operands.empty())
    return bad(command + " takes no operand " + QuotedText(operands[0]));
  if ((command == "list" || command == "export") && (have_phone || have_name))
    return bad(command + " takes no --phone or --name");
  if (command == "find" && !have_phone && !have_name) return bad("find needs --phone or --name");
  if (command == "remove" && (have_name || have_phone == !operands.empty()))
    return bad("remove needs record numbers or --phone PHONE");
  if (every && (command != "remove" || !have_phone)) return bad("--all is for remove --phone");

  std::string name, error;
  if (!FileOfSetting(file_option, &VerifierSettings::USERDIR, "name the file with --file FILE",
                     &name, &error)) {
    errors << "ringhold-dir: " << error << "\n";
    return 2;
  }

  if (command == "remove") {
    std::set<uint64_t> numbers;
    for (const std::string& operand : operands) {
      uint64_t number = 0;
      if (!ParseRecordNumber(operand, &number))
        return bad(QuotedText(operand) + " is no record number");
      numbers.insert(number);
    }
    std::vector<NumberedRecord> removed;
    uint64_t left = 0;
    if (!RemoveRecords(name, numbers, phone, every, keep_partial, &removed, &left, &error)) {
      errors << "ringhold-dir: " << error << "\n";
      return 2;
    }
    out << "Removed from " << VisibleText(name) << ":\n";
    ListRecords(out, removed);
    out << Counted(left, "record") << " left; the records after a removed one have moved up.\n";
    return 0;
  }

  DirectoryReader reader;
  if (!reader.Open(name, &error)) {
    errors << "ringhold-dir: " << error << "\n";
    return 2;
  }
  if (reader.tail_size() != 0) {
    if (!keep_partial) {
      errors << "ringhold-dir: " << PartialMessage(name, reader.record_count(), reader.tail_size())
             << "\n";
      return 2;
    }
    const char* are = reader.tail_size() == 1 ? " is" : " are";
    errors << "ringhold-dir: " << VisibleText(name) << ": the last "
           << Counted(reader.tail_size(), "byte") << are << " not a whole record and" << are
           << " left out\n";
  }
  BlockWriter writer(out);
  bool read = false;
  uint64_t found = 0;
  if (command == "export") {
    writer.Append("number,phone,phone_hex,name,date,user_record_number\r\n");
    read = EachRecord(
        reader, writer, &error,
        [&](uint64_t n, const CallbackDirectoryRecord& record) { WriteCsvRow(writer, n, record); });
  } else if (command == "find") {
    const PhoneQuery phone_query(phone);
    const NameQuery name_query(name_text);
    read = WriteTable(
        reader, writer, "",
        [&](const CallbackDirectoryRecord& record) {
          return (!have_phone || phone_query.Matches(record)) &&
                 (!have_name || name_query.Matches(record));
        },
        &found, &error);
    if (read && found == 0) {
      writer.Append("No record of " + VisibleText(name) + " matches.\n");
      return 1;
    }
  } else {
    read = WriteTable(
        reader, writer, VisibleText(name) + ": " + Counted(reader.record_count(), "record") + "\n",
        [](const CallbackDirectoryRecord&) { return true; }, &found, &error);
  }
  if (!read) {
    // What was written of the listing stays, whole lines only.
    writer.Flush();
    errors << "ringhold-dir: " << error << "\n";
    return 2;
  }
  return 0;
}

}  // namespace tools
