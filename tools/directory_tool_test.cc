/*
 * Runs the sysop's command line in-process on a real file in a scratch directory and checks the
 * exit code, the printed text and the bytes left in the file. Expected files are joined from
 * records in memory, so a removal is compared over the whole file, padding included. Cases that
 * change limits or the user run in a forked child. The last two tests mix removals with the
 * directory's own append routine.
 */
#include "tools/directory_tool.h"

#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dos_file.h"
#include "testing/scratch_dir.h"
#include "verifier/callback_directory.h"

namespace tools {
namespace {

using verifier::CallbackDirectory;
using verifier::CallbackDirectoryRecord;
using verifier::DirectoryContents;
using verifier::JoinDirectory;
using verifier::SplitDirectory;

// Builds one 58-byte record: 12 bytes of phone, 36 of counted name, 8 of date and 2 of user
// number. A name of more than 35 bytes must not be passed, since the count byte would then claim
// more than the field holds.
CallbackDirectoryRecord Record(const std::string& phone, const std::string& name,
                               const std::string& date, uint16_t user) {
  CallbackDirectoryRecord record;
  record.set_phone(phone);
  // The room after the counted name holds bytes the host left there; they
  // must survive every rewrite.
  uint8_t field[36];
  field[0] = static_cast<uint8_t>(name.size());
  for (size_t i = 0; i < 35; ++i)
    field[1 + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : static_cast<uint8_t>(0xA0 + i);
  record.set_name_field(field);
  std::memcpy(&record.bytes()[CallbackDirectoryRecord::kDateOffset], date.data(), 8);
  record.set_userRecordNumber(user);
  return record;
}

std::string Bytes(const std::vector<CallbackDirectoryRecord>& records) {
  DirectoryContents contents;
  contents.records = records;
  return JoinDirectory(contents);
}

// Records 1 and 4 share a phone and a name, 2 has a short number padded with NUL and a name that
// CSV must quote, 3 has a code page 437 byte and the largest user number. The list is built once
// and shared, so tests change copies of it.
const std::vector<CallbackDirectoryRecord>& Fixture() {
  static const std::vector<CallbackDirectoryRecord> records = {
      Record("703-555-0142", "Joe User", "12-21-23", 17),
      Record(std::string("5550199\0\0\0\0\0", 12), "Ann \"Doe\", Jr.", "01-02-24", 3),
      Record("212-555-0100", "Zo\x89", "03-04-24", 65535),
      Record("703-555-0142", "Joe User", "05-06-24", 17),
  };
  return records;
}

class DirectoryToolTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.Write("callback.dat", Bytes(Fixture())); }

  int Run(std::vector<std::string> args, std::string* out, std::string* err = nullptr) {
    args.insert(args.begin(), {"--file", dir_.File("callback.dat")});
    std::ostringstream o, e;
    const int code = RunDirectoryTool(args, o, e);
    *out = o.str();
    if (err) *err = e.str();
    return code;
  }

  // The entries "." and ".." are in the set too, as readdir returns them. Tests compare the whole
  // set to see that a rewrite, finished or failed, leaves no other file beside callback.dat.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    DIR* d = opendir(dir_.path().c_str());
    while (dirent* entry = readdir(d)) names.insert(entry->d_name);
    closedir(d);
    return names;
  }

  fakes::ScratchDir dir_;
};

// Column widths come from the widest cell as shown. Record 2's phone takes 7 + 5 * 4 = 27 columns,
// so the 12 characters of the others are followed by 15 blanks of padding and the 2 between
// columns.
TEST_F(DirectoryToolTest, ListShowsEveryRecordWithPhoneAsStored) {
  std::string out;
  ASSERT_EQ(Run({"list"}, &out), 0);
  EXPECT_NE(out.find(": 4 records\n"), std::string::npos) << out;
  EXPECT_NE(out.find("1  703-555-0142                 Joe User        12-21-23     17\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("2  5550199\\x00\\x00\\x00\\x00\\x00  Ann \"Doe\", Jr.  01-02-24      3\n"),
            std::string::npos)
      << out;
  // 89h is e with diaeresis in code page 437.
  EXPECT_NE(out.find("3  212-555-0100                 Zo\u00eb             03-04-24  65535\n"),
            std::string::npos)
      << out;
}

// A phone matches either as list shows the field or with the separators taken out of both sides.
// "555 01" is found nowhere as typed, but as 55501 it is part of 7035550142, 5550199 and
// 2125550100. With --name and --phone together a record must match both.
TEST_F(DirectoryToolTest, FindTable) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> numbers;  // record numbers expected in the output
  } cases[] = {
      {{"find", "--phone", "703-555-0142"}, 0, {"1", "4"}},
      {{"find", "--phone", "7035550142"}, 0, {"1", "4"}},  // digits alone
      {{"find", "--phone", "-0100"}, 0, {"3"}},
      {{"find", "--phone", "555-01"}, 0, {"1", "2", "3", "4"}},  // 55501 in 5550199 too
      {{"find", "--phone", "5550199"}, 0, {"2"}},
      {{"find", "--phone", "555-0199"}, 0, {"2"}},
      {{"find", "--phone", "(703) 555.0142"}, 0, {"1", "4"}},  // only the digits count
      {{"find", "--phone", "555 01"}, 0, {"1", "2", "3", "4"}},
      {{"find", "--phone", "\\x00"}, 0, {"2"}},  // as list shows the field
      {{"find", "--name", "joe"}, 0, {"1", "4"}},
      {{"find", "--name", "DOE\""}, 0, {"2"}},
      // Typed in UTF-8 as list shows it: 89h is e with diaeresis.
      {{"find", "--name", "zo\u00eb"}, 0, {"3"}},
      {{"find", "--name", "\u00eb"}, 0, {"3"}},
      {{"find", "--name", "Zo\x89"}, 0, {"3"}},  // as stored
      {{"find", "--name", "ZO\u00cb"}, 1, {}},   // no glyph of the code page: as typed only
      {{"find", "--name", "zo\u00eb", "--phone", "0100"}, 0, {"3"}},
      {{"find", "--name", "joe", "--phone", "212"}, 1, {}},
      {{"find", "--phone", "999"}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    std::string out;
    EXPECT_EQ(Run(c.args, &out), c.code) << out;
    // A row's number ends at the first blank. That works while the table's numbers have one digit:
    // with wider numbers the shorter ones are right-aligned and would begin with a blank, giving
    // an empty string.
    std::vector<std::string> numbers;
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);  // heading or "No record"
    while (std::getline(lines, line)) numbers.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(numbers, c.numbers) << out;
  }
}

// Both numbers refer to the file as it was before the removal: taking out record 2 does not turn
// record 3 into 2 halfway, and the output shows the old numbers.
TEST_F(DirectoryToolTest, RemoveKeepsTheOtherRecordsByteForByte) {
  std::string out;
  ASSERT_EQ(Run({"remove", "2", "3"}, &out), 0) << out;
  EXPECT_NE(out.find("2 records left"), std::string::npos) << out;
  EXPECT_NE(out.find("\n2  5550199"), std::string::npos) << out;
  EXPECT_NE(out.find("\n3  212-555-0100"), std::string::npos) << out;
  EXPECT_EQ(dir_.Read("callback.dat"), Bytes({Fixture()[0], Fixture()[3]}));
  EXPECT_EQ(Names(), (std::set<std::string>{".", "..", "callback.dat"}));
}

TEST_F(DirectoryToolTest, RemoveByPhoneComparesTheDigitsOfTheWholeNumber) {
  struct Case {
    std::string phone;
    size_t removed;  // the fixture's record, from 0
  } cases[] = {
      {"555-0199", 1},  // the record 5550199 and its NUL padding
      {"5550199", 1},      {"555.0199", 1},   {" 555 0199 ", 1},
      {"212-555-0100", 2}, {"2125550100", 2}, {"(212) 555-0100", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phone);
    dir_.Write("callback.dat", Bytes(Fixture()));
    std::string out;
    ASSERT_EQ(Run({"remove", "--phone", c.phone}, &out), 0) << out;
    std::vector<CallbackDirectoryRecord> left = Fixture();
    left.erase(left.begin() + c.removed);
    EXPECT_EQ(dir_.Read("callback.dat"), Bytes(left));
    // The removed record is shown.
    std::ostringstream shown;
    ListRecords(shown, {{c.removed + 1, Fixture()[c.removed]}});
    EXPECT_EQ(out, "Removed from " + dir_.File("callback.dat") + ":\n" + shown.str() +
                       "3 records left; the records after a removed one have moved up.\n");
  }
}

TEST_F(DirectoryToolTest, SeveralRecordsOfANumberGoOnlyWithAll) {
  const std::string before = dir_.Read("callback.dat");
  std::string out, err;
  // 703-555-0142 is records 1 and 4, and 7035550142 is the same number.
  for (const std::string phone : {"703-555-0142", "7035550142"}) {
    EXPECT_EQ(Run({"remove", "--phone", phone}, &out, &err), 2);
    EXPECT_NE(err.find(": 2 records have the number \"" + phone +
                       "\"; nothing is removed. Remove one by its record number, or every one of "
                       "them with --all:\n"),
              std::string::npos)
        << err;
    // The columns fit these two records, not the whole file: the phone column is 12 wide here,
    // where list makes it 27 for record 2.
    EXPECT_NE(err.find("\n1  703-555-0142  Joe User  12-21-23    17\n"), std::string::npos) << err;
    EXPECT_NE(err.find("\n4  703-555-0142  Joe User  05-06-24    17\n"), std::string::npos) << err;
    EXPECT_EQ(dir_.Read("callback.dat"), before);
  }
  ASSERT_EQ(Run({"remove", "--phone", "7035550142", "--all"}, &out), 0) << out;
  EXPECT_NE(out.find("\n1  703-555-0142"), std::string::npos) << out;
  EXPECT_NE(out.find("\n4  703-555-0142"), std::string::npos) << out;
  EXPECT_EQ(dir_.Read("callback.dat"), Bytes({Fixture()[1], Fixture()[2]}));
  // A part of a number removes nothing, however many it is part of.
  dir_.Write("callback.dat", before);
  // All four phones contain 555, but none equals it once the separators are gone, so --all must
  // not widen the match.
  EXPECT_EQ(Run({"remove", "--phone", "555", "--all"}, &out, &err), 2);
  EXPECT_NE(err.find("no record has the number \"555\"; nothing is removed (find --phone"),
            std::string::npos)
      << err;
  EXPECT_EQ(dir_.Read("callback.dat"), before);
}

// Options and operands are checked before the file is opened, missing record numbers after it is
// read but before it is replaced. In "remove 2 9" record 2 exists, yet it stays because the
// numbers are checked before any record is taken out.
TEST_F(DirectoryToolTest, RefusalsLeaveTheFileAlone) {
  const std::string before = dir_.Read("callback.dat");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"remove", "5"}, "there is no record 5 (the file holds 4); nothing is removed"},
      {{"remove", "2", "9"}, "there is no record 9"},
      {{"remove", "0"}, "\"0\" is no record number"},
      {{"remove", "two"}, "\"two\" is no record number"},
      {{"remove"}, "remove needs record numbers or --phone PHONE"},
      {{"remove", "1", "--phone", "703-555-0142"}, "remove needs record numbers or --phone"},
      {{"remove", "--phone", "703-555"}, "no record has the number \"703-555\""},
      {{"remove", "--phone", "--"}, "--phone needs a number"},
      {{"remove", "2", "--all"}, "--all is for remove --phone"},
      {{"find", "--phone", "555", "--all"}, "--all is for remove --phone"},
      {{"list", "3"}, "list takes no operand"},
      {{"find"}, "find needs --phone or --name"},
      {{"shred"}, "unknown command \"shred\""},
      {{"list", "--force"}, "unknown option \"--force\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::string out, err;
    EXPECT_EQ(Run(c.args, &out, &err), 2);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(dir_.Read("callback.dat"), before);
  }
}

// Ten bytes after four records of 58 make 242. Reading and removing alike stop at such a file
// unless --keep-partial is given; a list then leaves the ten bytes out with a note, and a removal
// writes them back after the remaining records.
TEST_F(DirectoryToolTest, PartialTailIsRefusedUnlessKept) {
  const std::string tail = "703-555-01";  // a record cut short
  dir_.Write("callback.dat", Bytes(Fixture()) + tail);
  for (const char* command : {"list", "export", "remove"}) {
    SCOPED_TRACE(command);
    std::string out, err;
    std::vector<std::string> args = {command};
    if (std::string(command) == "remove") args.push_back("1");
    EXPECT_EQ(Run(args, &out, &err), 2);
    EXPECT_NE(err.find("242 bytes is not a whole number of 58-byte records (4 records and 10 "
                       "bytes more"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("--keep-partial"), std::string::npos) << err;
    EXPECT_EQ(dir_.Read("callback.dat"), Bytes(Fixture()) + tail);
  }
  std::string out, err;
  ASSERT_EQ(Run({"--keep-partial", "list"}, &out, &err), 0);
  EXPECT_NE(out.find(": 4 records\n"), std::string::npos) << out;
  EXPECT_NE(err.find("the last 10 bytes are not a whole record"), std::string::npos) << err;
  ASSERT_EQ(Run({"--keep-partial", "remove", "1"}, &out, &err), 0) << err;
  EXPECT_EQ(dir_.Read("callback.dat"), Bytes({Fixture()[1], Fixture()[2], Fixture()[3]}) + tail);
}

// A file name holding terminal controls reaches the terminal as visible
// text, in the listing's heading, its other lines and every message.
TEST_F(DirectoryToolTest, AFileNameIsShownAsVisibleText) {
  // The literal is split after \x07 because a hex escape takes every hex digit that follows, and
  // "bac" would be read into it. The bytes form an escape sequence that sets a terminal's window
  // title, ending in BEL.
  const std::string hostile =
      "call\x1B]0;owned\x07"
      "back.dat";
  const std::string shown = dir_.File("call\\x1B]0;owned\\x07back.dat");
  struct Case {
    std::vector<std::string> args;
    std::string bytes;  // the file's; "none" for no file
    int code;
    std::string wanted;  // in the output or the errors
  };
  const std::string records = Bytes(Fixture());
  const Case cases[] = {
      {{"list"}, records, 0, shown + ": 4 records\n"},
      {{"find", "--name", "nobody"}, records, 1, "No record of " + shown + " matches.\n"},
      {{"remove", "2"}, records, 0, "Removed from " + shown + ":\n"},
      {{"remove", "9"}, records, 2, shown + ": there is no record 9"},
      {{"remove", "--phone", "999"}, records, 2, shown + ": no record has the number"},
      {{"remove", "--phone", "7035550142"}, records, 2, shown + ": 2 records have the number"},
      {{"list"}, records + "x", 2, shown + ": 233 bytes is not a whole number"},
      {{"--keep-partial", "list"}, records + "x", 0, shown + ": the last 1 byte is not"},
      {{"list"}, "none", 2, shown + ": cannot be opened"},
      {{"remove", "1"}, "none", 2, shown + ": cannot be opened for writing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.bytes.substr(0, 4));
    if (c.bytes == "none") {
      std::remove(dir_.File(hostile).c_str());
    } else {
      dir_.Write(hostile, c.bytes);
    }
    std::vector<std::string> args = {"--file", dir_.File(hostile)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::ostringstream out, err;
    EXPECT_EQ(RunDirectoryTool(args, out, err), c.code) << out.str() << err.str();
    const std::string said = out.str() + err.str();
    EXPECT_NE(said.find(c.wanted), std::string::npos) << said;
    EXPECT_EQ(said.find_first_of("\x1B\x07"), std::string::npos) << said;
  }
}

// The phone cell of record 2 drops its five NUL bytes while phone_hex keeps them as 0000000000. A
// code page 437 byte comes out as UTF-8.
TEST_F(DirectoryToolTest, ExportQuotesAsCsvDoes) {
  std::string out;
  ASSERT_EQ(Run({"export"}, &out), 0);
  EXPECT_EQ(out,
            "number,phone,phone_hex,name,date,user_record_number\r\n"
            "1,703-555-0142,3730332D3535352D30313432,Joe User,12-21-23,17\r\n"
            "2,5550199,353535303139390000000000,"
            "\"Ann \"\"Doe\"\", Jr.\",01-02-24,3\r\n"
            "3,212-555-0100,3231322D3535352D30313030,Zo\u00eb,03-04-24,65535\r\n"
            "4,703-555-0142,3730332D3535352D30313432,Joe User,05-06-24,17\r\n");
}

// The phone cell leaves out the NUL bytes that pad a short number; every
// other byte shows as list shows it, and phone_hex keeps all 12.
TEST_F(DirectoryToolTest, ExportPhoneCellEndsWithTheNumber) {
  // The phones with NUL bytes are given their length of 12, since a string made from the literal
  // alone would end at the first NUL. Some literals are split because \0 followed by digits is one
  // octal escape: "\00199" would be the byte 01h and then "99".
  struct Case {
    std::string phone;  // the 12 stored bytes
    std::string cell;
  } cases[] = {
      {std::string("7035550142\0\0", 12), "7035550142"},
      {std::string("5550199\0\0\0\0\0", 12), "5550199"},
      {std::string("555\0"
                   "0199\0\0\0\0\0",
                   12),
       "555\\x000199"},  // a NUL inside stays
      {std::string("\0\0"
                   "5550199\0\0\0",
                   12),
       "\\x00\\x005550199"},
      {std::string("5550199 \0\0\0\0", 12), "5550199 "},  // a trailing blank stays
      {std::string("5550199\0\x01\0\0\0", 12), "5550199\\x00\\x01"},
      {std::string(12, '\0'), ""},
      {"703-555-0142", "703-555-0142"},
  };
  // The cell ends at the last byte that is not NUL. In the case with 01h after a NUL that byte is
  // the 01h, so the NUL before it stays; in a field of NUL bytes no such byte exists, and npos + 1
  // wraps to 0, which gives an empty cell.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    CallbackDirectoryRecord record = Record(c.phone, "Joe User", "12-21-23", 17);
    dir_.Write("callback.dat", Bytes({record}));
    std::string out;
    ASSERT_EQ(Run({"export"}, &out), 0);
    char hex[3];
    std::string phone_hex;
    for (char byte : c.phone) {
      std::snprintf(hex, sizeof hex, "%02X", static_cast<uint8_t>(byte));
      phone_hex += hex;
    }
    EXPECT_EQ(out, "number,phone,phone_hex,name,date,user_record_number\r\n1," + c.cell + "," +
                       phone_hex + ",Joe User,12-21-23,17\r\n");
  }
}

// A file of several blocks is read in two passes for a table: the widths
// come from every record (the widest in the last block), the numbers run
// on across the blocks, and the rows are those of the records in order.
TEST_F(DirectoryToolTest, FilesOfManyBlocksAreListedAndExportedWhole) {
  // Two full blocks and 452 records of a third. The literal 2500 in the expected text holds while
  // kBlockRecords is 1024.
  const size_t count = 2 * verifier::DirectoryReader::kBlockRecords + 452;
  std::vector<CallbackDirectoryRecord> records;
  std::vector<NumberedRecord> numbered, found;
  std::string csv = "number,phone,phone_hex,name,date,user_record_number\r\n";
  for (size_t i = 0; i < count; ++i) {
    const bool last = i + 1 == count;
    const std::string phone = "555-" + std::to_string(100000 + i);
    // The last name is the widest and holds a comma, so it sets the column's width and is the one
    // name the CSV quotes. Indexes 7, 1007 and 2007 get a "Found" name; they are records 8, 1008
    // and 2008.
    const std::string name = last            ? "The Widest Name Of All, Quoted"
                             : i % 1000 == 7 ? "Found " + std::to_string(i)
                                             : "Caller " + std::to_string(i);
    records.push_back(Record(phone, name, "01-02-24", last ? 65535 : static_cast<uint16_t>(i % 9)));
    numbered.push_back({i + 1, records.back()});
    if (i % 1000 == 7) found.push_back(numbered.back());
    std::string phone_hex;
    char hex[3];
    // The ten characters of a number such as 555-100000 are followed by two NUL bytes, so the hex
    // ends in 0000 although the phone cell leaves them out.
    for (char c : records.back().phone()) {
      std::snprintf(hex, sizeof hex, "%02X", static_cast<uint8_t>(c));
      phone_hex += hex;
    }
    csv += std::to_string(i + 1) + "," + phone + "," + phone_hex + "," +
           (last ? "\"" + name + "\"" : name) + ",01-02-24," +
           std::to_string(records.back().userRecordNumber()) + "\r\n";
  }
  dir_.Write("callback.dat", Bytes(records));
  // The expected tables come from ListRecords, which shares its column code with the tool but
  // measures records held in memory. A change in the shared code would appear on both sides, so
  // one row is also compared with a literal.
  std::ostringstream table, found_table;
  ListRecords(table, numbered);
  ListRecords(found_table, found);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_NE(table.str().find(
                "\n2500  555-102499\\x00\\x00  The Widest Name Of All, Quoted  01-02-24  65535\n"),
            std::string::npos)
      << table.str().substr(0, 200);
  std::string out;
  ASSERT_EQ(Run({"list"}, &out), 0);
  EXPECT_EQ(out, dir_.File("callback.dat") + ": 2500 records\n" + table.str());
  // "555-10" is part of every phone here, so the name decides, and "found" matches "Found" in
  // either case. The widths come from the three records found, not from the widest name in the
  // file.
  ASSERT_EQ(Run({"find", "--name", "found", "--phone", "555-10"}, &out), 0);
  EXPECT_EQ(out, found_table.str());
  ASSERT_EQ(Run({"export"}, &out), 0);
  EXPECT_EQ(out, csv);
}

// Counts and their nouns agree in every message that has them.
TEST_F(DirectoryToolTest, NumberWordsAgree) {
  const CallbackDirectoryRecord one = Fixture()[0];
  struct Case {
    std::string file;
    std::vector<std::string> args;
    int code;
    std::string out;  // a part of the output
    std::string err;  // a part of the error output
  } cases[] = {
      {Bytes({one}), {"list"}, 0, "callback.dat: 1 record\n", ""},
      {Bytes({}), {"list"}, 0, "callback.dat: 0 records\n", ""},
      {Bytes({one, one}), {"list"}, 0, "callback.dat: 2 records\n", ""},
      {Bytes({one, one}), {"remove", "1"}, 0, "\n1 record left;", ""},
      {Bytes({one}), {"remove", "1"}, 0, "\n0 records left;", ""},
      {Bytes({one}) + "7",
       {"list"},
       2,
       "",
       "59 bytes is not a whole number of 58-byte records (1 record and 1 byte more;"},
      {"7",
       {"list"},
       2,
       "",
       "1 byte is not a whole number of 58-byte records (0 records and 1 "
       "byte more;"},
      {Bytes({one}) + "7",
       {"--keep-partial", "list"},
       0,
       "callback.dat: 1 record\n",
       "the last 1 byte is not a whole record and is left out\n"},
      {Bytes({one}) + "70",
       {"--keep-partial", "list"},
       0,
       "callback.dat: 1 record\n",
       "the last 2 bytes are not a whole record and are left out\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + ": " + c.out + c.err);
    dir_.Write("callback.dat", c.file);
    std::string out, err;
    EXPECT_EQ(Run(c.args, &out, &err), c.code) << err;
    EXPECT_NE(out.find(c.out), std::string::npos) << out;
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
  }
}

// Phone, name and date each start with a character that calls for the prefix. The name also holds
// quotes, so it is quoted after the prefix is added. phone_hex is made of 0 to 9 and A to F and
// needs none: the + appears as 2B.
TEST_F(DirectoryToolTest, ExportPrefixesFormulasInTheTextColumnsOnly) {
  dir_.Write("callback.dat",
             Bytes({Record("+1-555-0100 ", "=HYPERLINK(\"http://evil\")", "@1-02-24", 5)}));
  std::string out;
  ASSERT_EQ(Run({"export"}, &out), 0);
  EXPECT_EQ(out,
            "number,phone,phone_hex,name,date,user_record_number\r\n"
            "1,'+1-555-0100 ,2B312D3535352D3031303020,\"'=HYPERLINK(\"\"http://evil\"\")\","
            "'@1-02-24,5\r\n");
}

TEST_F(DirectoryToolTest, FileNameComesFromTheSettingsByDefault) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  std::ostringstream out, err;
  EXPECT_EQ(RunDirectoryTool({"list"}, out, err), 2);
  EXPECT_NE(err.str().find("no rv.cfg here to take USERDIR from"), std::string::npos);
  dir_.Write("rv.cfg", "USERDIR CALLBACK.DAT\r\n");  // a DOS name, any letter case
  std::ostringstream out2, err2;
  EXPECT_EQ(RunDirectoryTool({"list"}, out2, err2), 0) << err2.str();
  EXPECT_NE(out2.str().find("CALLBACK.DAT: 4 records\n"), std::string::npos) << out2.str();
  ASSERT_EQ(chdir(old), 0);
}

// Runs the tool in a child process prepared by `prepare`; returns its exit
// code, and what it wrote to its error stream in `err`.
template <typename Prepare>
int RunInChild(const std::vector<std::string>& args, Prepare prepare, std::string* err) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    prepare();
    std::ostringstream out, errors;
    const int code = RunDirectoryTool(args, out, errors);
    const std::string text = errors.str();
    // _exit leaves out the exit handlers and buffered output that the child copied from the test
    // process. 98 is outside the tool's codes 0 to 2, so a failed write is not taken for a result.
    if (write(pipe_fds[1], text.data(), text.size()) < 0) _exit(98);
    _exit(code);
  }
  // The parent's copy of the write end must go first: while it is open, read would never report
  // the end of the data and the loop would not finish.
  close(pipe_fds[1]);
  err->clear();
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) err->append(buffer, got);
  close(pipe_fds[0]);
  int status = 0;
  // Waiting comes after the pipe is drained, since a child whose text is larger than the pipe's
  // buffer blocks in write until someone reads.
  waitpid(pid, &status, 0);
  // A child killed by a signal gives 100 plus its number, 109 for signal 9, which cannot be
  // mistaken for an exit code of the tool.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST_F(DirectoryToolTest, FailedRewriteLeavesTheOldFileWhole) {
  const std::string before = dir_.Read("callback.dat");
  // A file size limit below the new file's size makes its write fail, as a
  // full disk would.
  std::string err;
  const int code = RunInChild(
      {"--file", dir_.File("callback.dat"), "remove", "1"},
      [] {
        // The default action of SIGXFSZ would kill the child; ignored, it lets the write fail with
        // an error the tool can report.
        signal(SIGXFSZ, SIG_IGN);
        // Three records are left to write, 3 * 58 = 174 bytes, so a limit of 100 stops the new
        // file partway. It applies to files and not to the pipe that carries the error text.
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
      },
      &err);
  EXPECT_EQ(code, 2);
  EXPECT_NE(err.find("the new file could not be written"), std::string::npos) << err;
  EXPECT_NE(err.find("the old one is unchanged"), std::string::npos) << err;
  EXPECT_EQ(dir_.Read("callback.dat"), before);
  EXPECT_EQ(Names(), (std::set<std::string>{".", "..", "callback.dat"}));
}

TEST_F(DirectoryToolTest, DirectoryThatCannotTakeTheNewFileLeavesTheOldOneWhole) {
  // The file may be written but no new file made beside it. Root passes
  // mode bits, so as root the child runs as nobody, who owns the file.
  const bool root = geteuid() == 0;
  if (root) {
    // The owner must be the user the child runs as, or the tool would refuse earlier with its
    // message about who the file belongs to.
    ASSERT_EQ(chown(dir_.File("callback.dat").c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(chmod(dir_.path().c_str(), 0555), 0);
  const std::string before = dir_.Read("callback.dat");
  std::string err;
  const int code = RunInChild(
      {"--file", dir_.File("callback.dat"), "remove", "1"},
      [root] {
        // The user id goes last, because once it is dropped the process may no longer change its
        // groups.
        if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
          _exit(99);
      },
      &err);
  // Write permission is given back before the checks, so that a failing one does not leave a
  // directory whose files cannot be removed.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  EXPECT_EQ(code, 2);
  EXPECT_NE(err.find("the new file could not be written (Permission denied"), std::string::npos)
      << err;
  EXPECT_EQ(dir_.Read("callback.dat"), before);
  EXPECT_EQ(Names(), (std::set<std::string>{".", "..", "callback.dat"}));
}

// The removal renames a new file over the old one, so the handle held from before refers to a file
// the path no longer names. An append written to that old file would be lost with it; the new
// record must stand after the three that remain.
TEST_F(DirectoryToolTest, RunThatOpenedTheOldFileAppendsToTheNewOne) {
  // A run of the door opened the directory for its duplicate check ...
  platform::DosFile held;
  // Starts as true so that the check below shows FindDuplicate has set it.
  bool found = true;
  ASSERT_TRUE(
      CallbackDirectory::FindDuplicate(held, dir_.File("callback.dat"), "301-555-0000", &found)
          .ok());
  EXPECT_FALSE(found);
  // ... the sysop removes a record meanwhile ...
  std::string out;
  ASSERT_EQ(Run({"remove", "2"}, &out), 0) << out;
  // ... and the run's append lands in the file the path names now.
  const CallbackDirectoryRecord added = Record("301-555-0000", "New Caller", "07-08-24", 40);
  ASSERT_TRUE(CallbackDirectory::Append(held, added).ok());
  EXPECT_EQ(dir_.Read("callback.dat"), Bytes({Fixture()[0], Fixture()[2], Fixture()[3], added}));
}

TEST_F(DirectoryToolTest, RemovalsBesideConcurrentAppendsLoseNothing) {
  // Twenty records to remove, while four processes append 25 records each
  // as runs of the door do. Whatever the interleaving, the file ends with
  // exactly the appended records.
  std::vector<CallbackDirectoryRecord> doomed;
  // Phones DEL-100 to DEL-119 differ from each other, so each removal matches one record and needs
  // no --all. Letters stay in the compared form, which keeps DEL100 apart from the added ADD0100.
  for (int i = 0; i < 20; ++i)
    doomed.push_back(Record("DEL-" + std::to_string(100 + i), "Gone", "01-01-24", 1));
  dir_.Write("callback.dat", Bytes(doomed));
  const std::string path = dir_.File("callback.dat");
  std::vector<pid_t> children;
  for (int c = 0; c < 4; ++c) {
    const pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0; i < 25; ++i) {
        const std::string phone = "ADD-" + std::to_string(c) + "-" + std::to_string(100 + i);
        platform::DosFile file;
        bool found = false;
        // Exit code 1 stands for a failed or positive duplicate check and 2 for a failed append;
        // the parent accepts 0 alone.
        if (!CallbackDirectory::FindDuplicate(file, path, phone, &found).ok() || found) _exit(1);
        if (!CallbackDirectory::Append(file, Record(phone, "Added", "01-01-24", 2)).ok()) _exit(2);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (int i = 0; i < 20; ++i) {
    std::string out, err;
    EXPECT_EQ(Run({"remove", "--phone", "DEL-" + std::to_string(100 + i)}, &out, &err), 0) << err;
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const DirectoryContents contents = SplitDirectory(dir_.Read("callback.dat"));
  EXPECT_TRUE(contents.tail.empty());
  // The order in which the children append is left to chance, so phones are compared without
  // order. A multiset still counts copies, so a record written twice or lost shows.
  std::multiset<std::string> phones;
  for (const CallbackDirectoryRecord& record : contents.records) phones.insert(record.phone());
  std::multiset<std::string> wanted;
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 25; ++i) {
      std::string phone = "ADD-" + std::to_string(c) + "-" + std::to_string(100 + i);
      // phone() gives the 12 stored bytes, so the nine characters of ADD-0-100 are filled up with
      // NUL to compare equal.
      phone.resize(12, '\0');
      wanted.insert(phone);
    }
  }
  EXPECT_EQ(phones, wanted);
}

}  // namespace
}  // namespace tools
