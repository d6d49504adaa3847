#include "tools/directory_tool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <utility>

#include "platform/cp437.h"
#include "platform/visible_text.h"
#include "tools/csv_field.h"
#include "tools/node_settings.h"
#include "tools/number_words.h"
#include "verifier/callback_directory.h"
#include "verifier/run_state.h"
#include "verifier/verifier_settings.h"

namespace tools {

namespace {

using platform::QuotedText;
using platform::VisibleText;
using verifier::CallbackDirectoryRecord;
using verifier::DirectoryContents;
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

// A phone number as it is compared: without the dashes, blanks, dots and
// parentheses that only set its digits apart, and without NUL bytes (the
// padding after a short number in the BBS's field).
std::string NumberKey(std::string_view text) {
  std::string key;
  for (char c : text)
    if (std::string_view("-. ()").find(c) == std::string_view::npos && c != '\0') key += c;
  return key;
}

// Characters a UTF-8 text takes on a terminal, one per code point.
size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  for (char c : text)
    if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) ++width;
  return width;
}

std::string PadRight(const std::string& text, size_t width) {
  const size_t shown = DisplayWidth(text);
  return shown >= width ? text : text + std::string(width - shown, ' ');
}

std::string PadLeft(const std::string& text, size_t width) {
  const size_t shown = DisplayWidth(text);
  return shown >= width ? text : std::string(width - shown, ' ') + text;
}

std::string Hex(std::string_view bytes) {
  std::string hex;
  char two[4];
  for (char c : bytes) {
    std::snprintf(two, sizeof two, "%02X", static_cast<uint8_t>(c));
    hex += two;
  }
  return hex;
}

// The phone as the export's text cell shows it: without the NUL bytes that
// pad a short number to the field's 12 (phone_hex keeps every byte).
std::string PhoneText(std::string phone) {
  phone.erase(phone.find_last_not_of('\0') + 1);
  return phone;
}

std::string PartialMessage(const std::string& name, const DirectoryContents& contents) {
  const uint64_t size = contents.records.size() * kRecordSize + contents.tail.size();
  return name + ": " + Counted(size, "byte") + " is not a whole number of " +
         std::to_string(kRecordSize) + "-byte records (" +
         Counted(contents.records.size(), "record") + " and " +
         Counted(contents.tail.size(), "byte") +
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
  *error = path + ": belongs to user " + std::to_string(st.st_uid) +
           "; a new file written by user " + std::to_string(geteuid()) +
           " would not. Run ringhold-dir as that user or as root";
  return false;
}

bool ParseRecordNumber(const std::string& text, uint64_t* number) {
  if (text.empty() || text.size() > 18) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *number = std::stoull(text);
  return *number > 0;
}

std::vector<NumberedRecord> Numbered(const DirectoryContents& contents) {
  std::vector<NumberedRecord> records;
  for (uint64_t n = 1; n <= contents.records.size(); ++n)
    records.push_back({n, contents.records[n - 1]});
  return records;
}

}  // namespace

bool PhoneMatches(const CallbackDirectoryRecord& record, std::string_view text) {
  if (text.empty()) return false;
  const std::string phone = record.phone();
  if (VisibleText(phone).find(text) != std::string::npos) return true;
  const std::string key = NumberKey(text);
  return !key.empty() && NumberKey(phone).find(key) != std::string::npos;
}

bool PhoneEquals(const CallbackDirectoryRecord& record, std::string_view text) {
  const std::string key = NumberKey(text);
  return !key.empty() && NumberKey(record.phone()) == key;
}

bool NameMatches(const CallbackDirectoryRecord& record, std::string_view text) {
  const std::string name = platform::UpperCaseAscii(record.name().Text());
  if (name.find(platform::UpperCaseAscii(std::string(text))) != std::string::npos) return true;
  std::string cp437;
  return platform::Utf8ToCp437(text, &cp437) && cp437 != text &&
         name.find(platform::UpperCaseAscii(cp437)) != std::string::npos;
}

void ExportCsv(std::ostream& out, const DirectoryContents& contents) {
  out << "number,phone,phone_hex,name,date,user_record_number\r\n";
  for (size_t i = 0; i < contents.records.size(); ++i) {
    const CallbackDirectoryRecord& record = contents.records[i];
    out << (i + 1) << ',' << CsvTextField(VisibleText(PhoneText(record.phone()))) << ','
        << Hex(record.phone()) << ',' << CsvTextField(VisibleText(record.name().Text())) << ','
        << CsvTextField(VisibleText(record.date())) << ',' << record.userRecordNumber() << "\r\n";
  }
}

void ListRecords(std::ostream& out, const std::vector<NumberedRecord>& records) {
  struct Row {
    std::string number, phone, name, date, user;
  };
  std::vector<Row> rows = {{"#", "Phone", "Name", "Date", "User"}};
  for (const auto& [n, record] : records) {
    rows.push_back({std::to_string(n), VisibleText(record.phone()),
                    VisibleText(record.name().Text()), VisibleText(record.date()),
                    std::to_string(record.userRecordNumber())});
  }
  size_t width[5] = {0, 0, 0, 0, 0};
  for (const Row& row : rows) {
    width[0] = std::max(width[0], DisplayWidth(row.number));
    width[1] = std::max(width[1], DisplayWidth(row.phone));
    width[2] = std::max(width[2], DisplayWidth(row.name));
    width[3] = std::max(width[3], DisplayWidth(row.date));
    width[4] = std::max(width[4], DisplayWidth(row.user));
  }
  for (const Row& row : rows) {
    out << PadLeft(row.number, width[0]) << "  " << PadRight(row.phone, width[1]) << "  "
        << PadRight(row.name, width[2]) << "  " << PadRight(row.date, width[3]) << "  "
        << PadLeft(row.user, width[4]) << "\n";
  }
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
    *error = PartialMessage(name, contents);
    return false;
  }
  for (uint64_t n : numbers) {
    if (n > contents.records.size()) {
      *error = name + ": there is no record " + std::to_string(n) + " (the file holds " +
               std::to_string(contents.records.size()) + "); nothing is removed";
      return false;
    }
  }
  DirectoryContents kept;
  kept.tail = contents.tail;
  for (uint64_t n = 1; n <= contents.records.size(); ++n) {
    const CallbackDirectoryRecord& record = contents.records[n - 1];
    const bool remove = phone.empty() ? numbers.count(n) > 0 : PhoneEquals(record, phone);
    if (remove) {
      removed->push_back({n, record});
    } else {
      kept.records.push_back(record);
    }
  }
  if (removed->empty()) {
    *error = name + ": no record has the number " + QuotedText(phone) +
             "; nothing is removed (find --phone finds the records a number is part of)";
    return false;
  }
  if (!phone.empty() && removed->size() > 1 && !all) {
    std::ostringstream list;
    ListRecords(list, *removed);
    *error = name + ": " + std::to_string(removed->size()) + " records have the number " +
             QuotedText(phone) + "; nothing is removed. Remove one by its record number, or " +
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
  std::vector<std::string> words;
  auto bad = [&](const std::string& why) {
    errors << "ringhold-dir: " << why << "\n\n" << Usage();
    return 2;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string* into) {
      if (i + 1 >= args.size()) return false;
      *into = args[++i];
      return true;
    };
    if (arg == "-h" || arg == "--help") {
      out << Usage();
      return 0;
    } else if (arg == "-V" || arg == "--version") {
      out << "ringhold-dir (" << verifier::kProgramVersion << ")\n";
      return 0;
    } else if (arg == "-f" || arg == "--file") {
      if (!value(&file_option) || file_option.empty()) return bad(arg + " needs a file name");
    } else if (arg.rfind("--file=", 0) == 0) {
      file_option = arg.substr(7);
    } else if (arg == "--keep-partial") {
      keep_partial = true;
    } else if (arg == "--all") {
      every = true;
    } else if (arg == "--phone") {
      if (!value(&phone) || NumberKey(phone).empty()) return bad("--phone needs a number");
      have_phone = true;
    } else if (arg == "--name") {
      if (!value(&name_text) || name_text.empty()) return bad("--name needs a text");
      have_name = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return bad("unknown option " + QuotedText(arg));
    } else {
      words.push_back(arg);
    }
  }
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
    out << "Removed from " << name << ":\n";
    ListRecords(out, removed);
    out << Counted(left, "record") << " left; the records after a removed one have moved up.\n";
    return 0;
  }

  DirectoryContents contents;
  if (!verifier::ReadDirectory(name, &contents, &error)) {
    errors << "ringhold-dir: " << error << "\n";
    return 2;
  }
  if (!contents.tail.empty()) {
    if (!keep_partial) {
      errors << "ringhold-dir: " << PartialMessage(name, contents) << "\n";
      return 2;
    }
    const char* are = contents.tail.size() == 1 ? " is" : " are";
    errors << "ringhold-dir: " << name << ": the last " << Counted(contents.tail.size(), "byte")
           << are << " not a whole record and" << are << " left out\n";
  }
  if (command == "export") {
    ExportCsv(out, contents);
    return 0;
  }
  const std::vector<NumberedRecord> all = Numbered(contents);
  if (command == "find") {
    std::vector<NumberedRecord> found;
    for (const NumberedRecord& entry : all) {
      if ((!have_phone || PhoneMatches(entry.second, phone)) &&
          (!have_name || NameMatches(entry.second, name_text)))
        found.push_back(entry);
    }
    if (found.empty()) {
      out << "No record of " << name << " matches.\n";
      return 1;
    }
    ListRecords(out, found);
    return 0;
  }
  out << name << ": " << Counted(contents.records.size(), "record") << "\n";
  if (!all.empty()) ListRecords(out, all);
  return 0;
}

}  // namespace tools
