// Tests of the registry calls over a Wine prefix's system.reg and of the file reader under them.
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "file_write_conditions.h"

namespace {

namespace fs = std::filesystem;

// The game's key as a caller passes it, with single backslashes; in system.reg the same name
// appears with every backslash doubled.
const char kGameKey[] = "Software\\Gravity Soft\\Ragnarok\\Option";

// The start of a system.reg as Wine writes it.
const std::string kHeader = R"(WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win32

)";

// The raw string keeps the doubled backslashes of the file form; the number after the bracket is
// copied into each test file as it is.
const std::string kGameKeyLine = R"([Software\\Gravity Soft\\Ragnarok\\Option] 1700000000)";
// The same key under Software\Wow6432Node, which the 64-bit prefix tests need.
const std::string kWowGameKeyLine =
    R"([Software\\Wow6432Node\\Gravity Soft\\Ragnarok\\Option] 1700000000)";

// What one query returned. openResult stays -1 when the key was never opened, and result stays -1
// when no query was made.
struct QueryResult {
  long openResult = -1;
  long result = -1;
  unsigned long type = 0xFFFF;
  // Goes into the call as the buffer's size and comes out as the data's size, which exceeds the
  // buffer when ERROR_MORE_DATA is returned.
  unsigned long size = 0;
  std::vector<unsigned char> buffer;

  // Takes size bytes, but never more than the buffer holds. For a 5000-character string the size
  // is 5001 while the buffer has 1024 bytes, so 1024 are taken.
  std::string Data() const {
    return std::string(buffer.begin(),
                       buffer.begin() + static_cast<long>(std::min<size_t>(size, buffer.size())));
  }
};

class RegistryTest : public ::testing::Test {
 protected:
  // Saves any WINEPREFIX the process had and points the variable at a new temporary folder, so
  // every registry call reads and writes that folder's system.reg.
  void SetUp() override {
    if (const char* old = getenv("WINEPREFIX")) {
      hadPrefix_ = true;
      oldPrefix_ = old;
    }
    std::string pattern = ::testing::TempDir() + "registry_test.XXXXXX";
    // mkdtemp fills in the XXXXXX inside the string's own storage, which data() exposes as
    // writable.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    prefix_ = pattern;
    setenv("WINEPREFIX", prefix_.c_str(), 1);
  }

  void TearDown() override {
    // Undoes a read-only folder mode a test may have left, so that remove_all can delete the
    // contents.
    chmod(prefix_.c_str(), 0755);
    // The error_code overload reports a failed removal instead of throwing during teardown.
    std::error_code ignored;
    fs::remove_all(prefix_, ignored);
    // The variable is restored or removed so that later tests see the environment they started
    // with.
    if (hadPrefix_) {
      setenv("WINEPREFIX", oldPrefix_.c_str(), 1);
    } else {
      unsetenv("WINEPREFIX");
    }
  }

  std::string RegPath() const { return prefix_ + "/system.reg"; }

  // Truncates the file and writes the exact bytes; a failed write ends only this helper, not the
  // test.
  void WriteReg(const std::string& bytes) {
    std::ofstream out(RegPath(), std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good());
  }

  // Reads back exactly what the calls left, for byte-for-byte comparisons.
  std::string ReadReg() const {
    std::ifstream in(RegPath(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // RegCreateKeyExA opens the game key, or creates it when it is missing, which appends a section
  // to system.reg. No disposition pointer is passed.
  static long OpenGameKey(HKEY* key) {
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, kGameKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, key, nullptr);
  }

  // Writes `fileText`, then reads the game's value the way the skin lookup does: a zeroed
  // buffer of `bufferSize` bytes.
  QueryResult QueryGameValue(const std::string& fileText, const char* valueName = "SKINNAME",
                             unsigned long bufferSize = 1024) {
    // The file must be in place before the open, because the key holds the file as it was at that
    // moment.
    WriteReg(fileText);
    QueryResult r;
    // A zeroed buffer lets a test show that a failed query wrote nothing into it.
    r.buffer.assign(bufferSize, 0);
    HKEY key = nullptr;
    r.openResult = OpenGameKey(&key);
    // On a failed open, result, type and size keep their starting values.
    if (r.openResult != ERROR_SUCCESS) return r;
    // The size goes in as the buffer's capacity, and the call replaces it with the data's size.
    r.size = bufferSize;
    r.result = RegQueryValueExA(key, valueName, nullptr, &r.type, r.buffer.data(), &r.size);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    return r;
  }

  std::string prefix_;
  bool hadPrefix_ = false;
  std::string oldPrefix_;
};

// Builds a byte string from numbers, for binary data and DWORDs that would be awkward to write as
// literals.
std::string Bytes(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Every value form Wine writes, as an ANSI caller receives it.
TEST_F(RegistryTest, ValueDataAsAnAnsiCallerGetsIt) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string valueLines;
    unsigned long type;
    std::string data;
  };
  // A \x escape takes up to four hex digits as one UTF-16 unit and converts it to UTF-8, and a
  // surrogate half without its partner becomes ?. A number in parentheses after str or hex picks
  // the type shown in each row, and dword data comes back little-endian. In the hex(2) row, 61,00
  // is a, 42,30 is U+3042 and 3d,d8,00,de is U+1F600.
  const Case cases[] = {
      {"plain", R"("SKINNAME"="default")", REG_SZ, "default\0"s},
      {"empty", R"("SKINNAME"="")", REG_SZ, "\0"s},
      {"quote and backslash", R"("SKINNAME"="a\"b\\c")", REG_SZ, "a\"b\\c\0"s},
      {"hex escape to UTF-8", R"("SKINNAME"="\x3042")", REG_SZ, "\u3042\0"s},
      {"hex escape stops at four digits", R"("SKINNAME"="\x30421")", REG_SZ, "\u30421\0"s},
      {"short hex escape", R"("SKINNAME"="\xe9t")", REG_SZ, "\u00e9t\0"s},
      {"surrogate pair", R"("SKINNAME"="\xd83d\xde00")", REG_SZ, "\U0001F600\0"s},
      {"lone high surrogate", R"("SKINNAME"="\xd83dA")", REG_SZ, "?A\0"s},
      {"lone low surrogate", R"("SKINNAME"="\xde00")", REG_SZ, "?\0"s},
      {"high surrogate at the end", R"("SKINNAME"="a\xd83d")", REG_SZ, "a?\0"s},
      {"two highs then a low", R"("SKINNAME"="\xd83d\xd83d\xde00")", REG_SZ, "?\U0001F600\0"s},
      {"C escapes", R"("SKINNAME"="a\nb\rc\td")", REG_SZ, "a\nb\rc\td\0"s},
      {"NUL escape", R"("SKINNAME"="a\0b")", REG_SZ, "a\0b\0"s},
      {"octal escape as Wine writes it", R"("SKINNAME"="\033x")", REG_SZ, "\x1bx\0"s},
      {"UTF-8 kept as it is", R"("SKINNAME"="日本")", REG_SZ, "日本\0"s},
      {"name ignores case", R"("skinName"="x")", REG_SZ, "x\0"s},
      {"escaped name", R"("SKIN\x4e\x41ME"="x")", REG_SZ, "x\0"s},
      {"blanks around =", "\"SKINNAME\" = \"x\"", REG_SZ, "x\0"s},
      {"later line wins", "\"SKINNAME\"=\"a\"\n\"SKINNAME\"=\"b\"", REG_SZ, "b\0"s},
      {"str:", R"("SKINNAME"=str:"x")", REG_SZ, "x\0"s},
      {"str(2)", R"("SKINNAME"=str(2):"%SystemRoot%\x3042")", REG_EXPAND_SZ,
       "%SystemRoot%\u3042\0"s},
      {"str(7)", R"("SKINNAME"=str(7):"a\0b\0")", REG_MULTI_SZ, "a\0b\0\0"s},
      {"dword", R"("SKINNAME"=dword:00000001)", REG_DWORD, Bytes({1, 0, 0, 0})},
      {"dword little-endian", R"("SKINNAME"=dword:12345678)", REG_DWORD,
       Bytes({0x78, 0x56, 0x34, 0x12})},
      {"hex", R"("SKINNAME"=hex:01,02,ff)", REG_BINARY, Bytes({0x01, 0x02, 0xFF})},
      {"empty hex", R"("SKINNAME"=hex:)", REG_BINARY, ""},
      {"hex over lines", "\"SKINNAME\"=hex:01,02,\\\n  03,\\\n  04", REG_BINARY,
       Bytes({1, 2, 3, 4})},
      {"hex(4) kept as bytes", R"("SKINNAME"=hex(4):01,00,00,00)", REG_DWORD, Bytes({1, 0, 0, 0})},
      {"hex(2) string converted from UTF-16", R"("SKINNAME"=hex(2):61,00,42,30,3d,d8,00,de,00,00)",
       REG_EXPAND_SZ, "a\u3042\U0001F600\0"s},
      {"hex(7) odd byte dropped", R"("SKINNAME"=hex(7):61,00,00,00,62)", REG_MULTI_SZ, "a\0"s},
      {"hex(0)", R"("SKINNAME"=hex(0):aa)", REG_NONE, Bytes({0xAA})},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE attaches the row name to every failure inside the loop body.
    SCOPED_TRACE(c.name);
    // Each value line follows a key line and a #time line, which the reader must skip.
    const QueryResult r =
        QueryGameValue(kHeader + kGameKeyLine + "\n#time=1d9a1b2c3d4e5f6\n" + c.valueLines + "\n");
    ASSERT_EQ(r.openResult, ERROR_SUCCESS);
    ASSERT_EQ(r.result, ERROR_SUCCESS);
    EXPECT_EQ(r.type, c.type);
    // Size and data are both compared, so a missing or extra terminating NUL fails the row;
    // default, for example, is 8 bytes.
    EXPECT_EQ(r.size, c.data.size());
    EXPECT_EQ(r.Data(), c.data);
  }
}

// @ in the file is the key's unnamed value, reached by both an empty name and a null name. The 5
// bytes are dflt and its NUL.
TEST_F(RegistryTest, DefaultValueIsReadByAnEmptyOrNullName) {
  for (const char* name : {"", static_cast<const char*>(nullptr)}) {
    const QueryResult r = QueryGameValue(kHeader + kGameKeyLine + "\n@=\"dflt\"\n", name);
    ASSERT_EQ(r.result, ERROR_SUCCESS);
    EXPECT_EQ(r.Data(), std::string("dflt", 5));
  }
}

TEST_F(RegistryTest, MissingValueIsFileNotFoundAndLeavesTheBuffer) {
  // SKINNAME exists only under another key, and the game key holds only OTHER and the unnamed
  // value, so neither may be taken for it.
  const QueryResult r = QueryGameValue(kHeader + kGameKeyLine +
                                       "\n\"OTHER\"=\"x\"\n@=\"y\"\n\n[Software\\\\X] 1\n"
                                       "\"SKINNAME\"=\"elsewhere\"\n");
  ASSERT_EQ(r.openResult, ERROR_SUCCESS);
  EXPECT_EQ(r.result, ERROR_FILE_NOT_FOUND);
  // The zeroed buffer is still all zero, so the failed query wrote nothing into it.
  EXPECT_EQ(r.buffer, std::vector<unsigned char>(1024, 0));
}

TEST_F(RegistryTest, DataThatDoesNotFitIsMoreDataWithTheNeededSize) {
  struct Case {
    size_t textLength;
    long result;
  };
  // The terminating NUL counts: 1023 characters just fit the 1024-byte buffer.
  for (const Case& c :
       {Case{1023, ERROR_SUCCESS}, Case{1024, ERROR_MORE_DATA}, Case{5000, ERROR_MORE_DATA}}) {
    SCOPED_TRACE(c.textLength);
    const std::string text(c.textLength, 's');
    const QueryResult r =
        QueryGameValue(kHeader + kGameKeyLine + "\n\"SKINNAME\"=\"" + text + "\"\n");
    ASSERT_EQ(r.openResult, ERROR_SUCCESS);
    EXPECT_EQ(r.result, c.result);
    // The size reports the bytes needed whether or not they fit: 1024 characters give 1025, one
    // more than the buffer.
    EXPECT_EQ(r.size, c.textLength + 1);
    EXPECT_EQ(r.type, REG_SZ);
    if (c.result == ERROR_SUCCESS) {
      EXPECT_EQ(r.Data(), text + '\0');
    } else {
      // When the data does not fit, none of it reaches the buffer.
      EXPECT_EQ(r.buffer, std::vector<unsigned char>(1024, 0));
    }
  }
}

// A null data pointer with a size asks only for the size: 4 for abc and its NUL. Null data and
// size ask only for the type, and a 4-byte buffer takes abc exactly.
TEST_F(RegistryTest, TypeAndDataMayBeLeftOut) {
  WriteReg(kHeader + kGameKeyLine + "\n\"SKINNAME\"=\"abc\"\n");
  HKEY key = nullptr;
  ASSERT_EQ(OpenGameKey(&key), ERROR_SUCCESS);
  unsigned long size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "SKINNAME", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);
  unsigned long type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "SKINNAME", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  unsigned char data[4] = {};
  size = sizeof data;
  EXPECT_EQ(RegQueryValueExA(key, "SKINNAME", nullptr, nullptr, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 4), std::string("abc", 4));
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// The key holds what the file said when it was opened, so after a rewrite the query still gives
// before: 7 bytes with its NUL.
TEST_F(RegistryTest, QueryReadsTheFileAsItWasWhenTheKeyWasOpened) {
  WriteReg(kHeader + kGameKeyLine + "\n\"SKINNAME\"=\"before\"\n");
  HKEY key = nullptr;
  ASSERT_EQ(OpenGameKey(&key), ERROR_SUCCESS);
  WriteReg(kHeader + kGameKeyLine + "\n\"SKINNAME\"=\"after\"\n");
  unsigned char data[16] = {};
  unsigned long size = sizeof data;
  EXPECT_EQ(RegQueryValueExA(key, "SKINNAME", nullptr, nullptr, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string("before", 7));
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// Only HKEY_LOCAL_MACHINE and keys returned by an open are accepted. A null root and another root
// value fail with ERROR_INVALID_HANDLE and leave the out key null.
TEST_F(RegistryTest, OnlyTheMachineRootAndOpenKeysAreHandles) {
  WriteReg(kHeader + kGameKeyLine + "\n\"SKINNAME\"=\"x\"\n");
  RegistryKeyHandle* const otherRoots[] = {
      nullptr, reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u))};
  for (HKEY root : otherRoots) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root, kGameKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(key, nullptr);
  }
  EXPECT_NE(HKEY_LOCAL_MACHINE, nullptr);

  HKEY key = nullptr;
  ASSERT_EQ(OpenGameKey(&key), ERROR_SUCCESS);
  // An opened key is a handle of its own, not the root handed back.
  EXPECT_NE(key, HKEY_LOCAL_MACHINE);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A closed key is no handle any more; using it must not touch freed memory.
  unsigned long size = 0;
  // After RegCloseKey the same handle value is refused, both for a query and for a second close.
  EXPECT_EQ(RegQueryValueExA(key, "SKINNAME", nullptr, nullptr, nullptr, &size),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

// The file spells the key in another case. The open must find it instead of appending a second
// section, so the file stays byte for byte the same.
TEST_F(RegistryTest, KeyNamesMatchIgnoringCaseAndLeaveTheFileAlone) {
  const std::string file = kHeader + R"([SOFTWARE\\gravity soft\\RAGNAROK\\option] 1700000000)" +
                           "\n\"SKINNAME\"=\"x\"\n";
  const QueryResult r = QueryGameValue(file);
  EXPECT_EQ(r.result, ERROR_SUCCESS);
  EXPECT_EQ(r.Data(), std::string("x", 2));
  EXPECT_EQ(ReadReg(), file);
}

// A 32-bit game's HKLM\Software keys live under Software\Wow6432Node in a 64-bit prefix.
TEST_F(RegistryTest, Win64PrefixServesTheWow6432NodeView) {
  // In a prefix whose header says #arch=win64, the game key is looked up under Wow6432Node; with
  // win32 or no arch line, the native key is used.
  struct Case {
    const char* name;
    const char* arch;
    bool nativeKey;
    bool wowKey;
    long result;
    const char* data;
  };
  // With only the native key in a win64 prefix, the open creates the Wow6432Node key, which has no
  // SKINNAME, hence ERROR_FILE_NOT_FOUND.
  const Case cases[] = {
      {"win64, both keys", "#arch=win64", true, true, ERROR_SUCCESS, "wow"},
      {"win64, only the native key", "#arch=win64", true, false, ERROR_FILE_NOT_FOUND, ""},
      {"win32, both keys", "#arch=win32", true, true, ERROR_SUCCESS, "native"},
      {"no arch line, both keys", "", true, true, ERROR_SUCCESS, "native"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The header is built by hand so that the arch line can change or be left empty.
    std::string file =
        std::string("WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n") + c.arch +
        "\n\n";
    if (c.nativeKey) file += kGameKeyLine + "\n\"SKINNAME\"=\"native\"\n\n";
    if (c.wowKey) file += kWowGameKeyLine + "\n\"SKINNAME\"=\"wow\"\n\n";
    const QueryResult r = QueryGameValue(file);
    ASSERT_EQ(r.openResult, ERROR_SUCCESS);
    EXPECT_EQ(r.result, c.result);
    if (c.result == ERROR_SUCCESS) {
      EXPECT_EQ(r.Data(), std::string(c.data) + '\0');
    }
    const std::string after = ReadReg();
    if (c.wowKey) {
      // When the key to be opened already exists, the file is not touched.
      EXPECT_EQ(after, file);
    } else {
      // The key the game would have opened is the one that gets created.
      EXPECT_EQ(after.substr(0, file.size()), file);
      // The created section starts exactly where the old bytes end. The search text is the key
      // line up to its closing bracket, leaving out the time stamp written after it.
      EXPECT_EQ(after.find(kWowGameKeyLine.substr(0, kWowGameKeyLine.find(']') + 1)), file.size());
    }
  }
}

// Wow6432Node is inserted after a first component equal to Software, in any case and keeping the
// caller's spelling, and only when win64 is true. Wow6432NodeX is not the node, so the insertion
// still happens. A name already under Wow6432Node, a longer first component such as SoftwareX,
// other roots and the empty name come back unchanged.
TEST(MachineKeyName, RedirectsSoftwareOnlyInAWin64Prefix) {
  struct Case {
    const char* subKey;
    bool win64;
    const char* expected;
  };
  const Case cases[] = {
      {"Software\\Gravity Soft\\Ragnarok\\Option", false,
       "Software\\Gravity Soft\\Ragnarok\\Option"},
      {"Software\\Gravity Soft\\Ragnarok\\Option", true,
       "Software\\Wow6432Node\\Gravity Soft\\Ragnarok\\Option"},
      {"SOFTWARE\\X", true, "SOFTWARE\\Wow6432Node\\X"},
      {"Software", true, "Software\\Wow6432Node"},
      {"Software\\Wow6432Node\\X", true, "Software\\Wow6432Node\\X"},
      {"software\\wow6432node", true, "software\\wow6432node"},
      {"Software\\Wow6432NodeX", true, "Software\\Wow6432Node\\Wow6432NodeX"},
      {"SoftwareX\\Y", true, "SoftwareX\\Y"},
      {"System\\CurrentControlSet", true, "System\\CurrentControlSet"},
      {"Soft", true, "Soft"},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::MachineKeyName(c.subKey, c.win64), c.expected) << c.subKey;
  }
}

// The key is created by appending one section; every byte Wine wrote stays where it was.
TEST_F(RegistryTest, MissingKeyIsAppendedKeepingEveryByte) {
  // A file in Wine's layout with two keys, neither of them the game key, whose last line ends in
  // LF.
  const std::string wineLike =
      kHeader +
      "[Software\\\\Classes\\\\.exe] 1700000000\n#time=1d9a1b2c3d4e5f6\n"
      "@=\"exefile\"\n\"Content Type\"=\"application/x-msdownload\"\n\n"
      "[Software\\\\Gravity Soft\\\\Ragnarok] 1700000000\n\"X\"=dword:00000001\n";
  struct Case {
    const char* name;
    std::string file;
    bool addsNewline;
  };
  // addsNewline marks files whose last byte is not LF; for them the appended section must begin
  // with one LF. The CRLF file already ends in LF, so nothing is added before its section.
  const Case cases[] = {
      {"Wine's own layout", wineLike, false},
      {"last line without newline", wineLike + "\"Y\"=hex:01,02", true},
      {"CRLF lines", "WINE REGISTRY Version 2\r\n[A] 1\r\n\"V\"=\"x\"\r\n", false},
      {"header only", "WINE REGISTRY Version 2", true},
      {"stray bytes at the end", wineLike + "\x01\xff[unterminated", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteReg(c.file);
    HKEY key = nullptr;
    unsigned long disposition = 0;
    // Times taken before and after the call bound the stamp that the new section gets.
    const long before = static_cast<long>(std::time(nullptr));
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kGameKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    const long after = static_cast<long>(std::time(nullptr));
    EXPECT_EQ(disposition, 1u);  // REG_CREATED_NEW_KEY
    unsigned long size = 16;
    unsigned char data[16] = {};
    // A key that was just created has no values, so SKINNAME is not found.
    EXPECT_EQ(RegQueryValueExA(key, "SKINNAME", nullptr, nullptr, data, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    const std::string written = ReadReg();
    ASSERT_GE(written.size(), c.file.size());
    // Every byte of the old file must begin the new one; only text after it may be new.
    EXPECT_EQ(written.substr(0, c.file.size()), c.file);
    std::string added = written.substr(c.file.size());
    if (c.addsNewline) {
      ASSERT_FALSE(added.empty());
      EXPECT_EQ(added[0], '\n');
      added.erase(0, 1);
    }
    // The added text must be exactly one key line: the name with doubled backslashes, a space, a
    // decimal stamp and a final LF.
    const std::string start = "[Software\\\\Gravity Soft\\\\Ragnarok\\\\Option] ";
    ASSERT_EQ(added.substr(0, start.size()), start);
    ASSERT_EQ(added.back(), '\n');
    const std::string stamp = added.substr(start.size(), added.size() - start.size() - 1);
    ASSERT_FALSE(stamp.empty());
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << stamp;
    // The stamp must lie between the two std::time readings, so it is the creation time in
    // seconds.
    EXPECT_GE(std::stol(stamp), before);
    EXPECT_LE(std::stol(stamp), after);

    // Opened again, the key exists and nothing more is written.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kGameKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, 2u);  // REG_OPENED_EXISTING_KEY
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Opening an existing key leaves the file as the first open wrote it.
    EXPECT_EQ(ReadReg(), written);
  }
}

// Each case gives the prefix a shape that holds no usable registry. The open must fail, set the
// key to null, change no existing file and create nothing.
TEST_F(RegistryTest, OpenFailsWithoutARegistryFile) {
  struct Case {
    const char* name;
    void (*prepare)(const std::string& prefix);
  };
  const Case cases[] = {
      {"no prefix folder", [](const std::string& prefix) { fs::remove_all(prefix); }},
      {"prefix without system.reg", [](const std::string&) {}},
      {"system.reg is a folder",
       [](const std::string& prefix) { fs::create_directory(prefix + "/system.reg"); }},
      {"not a Wine registry",
       [](const std::string& prefix) {
         std::ofstream(prefix + "/system.reg", std::ios::binary)
             << "REGEDIT4\n[HKEY_LOCAL_MACHINE]\n";
       }},
      {"empty file",
       [](const std::string& prefix) { std::ofstream(prefix + "/system.reg", std::ios::binary); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(prefix_);
    fs::create_directory(prefix_);
    // The prefix is rebuilt empty before each case, so no case sees another case's leftovers.
    c.prepare(prefix_);
    const std::string before = fs::is_regular_file(RegPath()) ? ReadReg() : std::string();
    // The key starts non-null so that the test sees a failed open write nullptr into it.
    HKEY key = reinterpret_cast<HKEY>(static_cast<uintptr_t>(1));
    EXPECT_NE(OpenGameKey(&key), ERROR_SUCCESS);
    EXPECT_EQ(key, nullptr);
    if (fs::is_regular_file(RegPath())) {
      EXPECT_EQ(ReadReg(), before);
    }
    // When the prefix is still gone, nothing was created, so there is no folder to count.
    if (!fs::exists(prefix_)) continue;
    // Nothing is created in the prefix, neither the file nor a temporary one.
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(prefix_)) {
      (void)entry;
      ++entries;
    }
    // One entry when system.reg exists as a file or a folder, none otherwise.
    EXPECT_EQ(entries, fs::exists(RegPath()) ? 1u : 0u);
  }
}

// Creating the key needs a rewrite of the file; when that fails, so does the open.
TEST_F(RegistryTest, OpenFailsWhenTheFileCannotBeRewritten) {
  const std::string file = kHeader + "[Software\\\\Other] 1700000000\n\"V\"=\"x\"\n";
  struct Case {
    const char* name;
    bool needsNonRoot;
  };
  // Two ways of making the rewrite impossible: a read-only file in a read-only folder, and a file
  // size limit.
  for (const Case& c : {Case{"read-only folder", true}, Case{"file size limit", false}}) {
    SCOPED_TRACE(c.name);
    if (c.needsNonRoot && geteuid() == 0) continue;  // root writes into read-only folders
    WriteReg(file);
    HKEY key = nullptr;
    long result = ERROR_SUCCESS;
    if (c.needsNonRoot) {
      // A read-only file in a read-only folder can be neither rewritten nor replaced; both modes
      // are restored before any check.
      ASSERT_EQ(chmod(RegPath().c_str(), 0444), 0);
      ASSERT_EQ(chmod(prefix_.c_str(), 0555), 0);
      result = OpenGameKey(&key);
      chmod(prefix_.c_str(), 0755);
      chmod(RegPath().c_str(), 0644);
    } else {
      // The size limit binds root too: the longer file cannot be written out.
      struct rlimit old;
      ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
      struct rlimit low = old;
      // The limit is the file's current size, so its bytes could be written again, but not the
      // longer file with the new key.
      low.rlim_cur = file.size();
      // Past the limit the kernel sends SIGXFSZ, whose default action ends the process; with the
      // signal ignored, the write fails with an error the call can report.
      void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
      result = OpenGameKey(&key);
      // The limit and the handler are restored right after the call, so the checks below and later
      // tests run without them.
      setrlimit(RLIMIT_FSIZE, &old);
      signal(SIGXFSZ, oldHandler);
    }
    EXPECT_NE(result, ERROR_SUCCESS);
    EXPECT_EQ(key, nullptr);
    // The failed open leaves the file's bytes as they were.
    EXPECT_EQ(ReadReg(), file);
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(prefix_)) {
      (void)entry;
      ++entries;
    }
    EXPECT_EQ(entries, 1u);  // no temporary file left behind
  }
}

// Adding the missing key rewrites the player's system.reg: run as root it must stay the
// player's, a read-only file is left alone (the open fails), a file in a folder that takes
// no new file is rewritten in place, and a key that does not fit leaves the file whole.
TEST_F(RegistryTest, RewriteKeepsOwnerAndModeAndRespectsReadOnlyAndRoom) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  // Just under the mark, so that the added key crosses it.
  const std::string head = kHeader + "[Software\\\\Other] 1700000000\n\"V\"=\"";
  // head, then 4050 - head.size() - 2 x's, then the closing quote and LF: 4050 bytes in all.
  const std::string file = head + std::string(4050 - head.size() - 2, 'x') + "\"\n";
  const std::string added = "[Software\\\\Gravity Soft\\\\Ragnarok\\\\Option] ";
  for (const file_conditions::Condition& c : file_conditions::Conditions()) {
    if (c.shrinks) continue;  // adding a key never makes the file shorter
    file_conditions::Check(
        c, prefix_, RegPath(), file,
        [&](const std::string& now) {
          // Passes when the old file is kept whole as a prefix and the game key's line starts
          // right after it.
          return now.compare(0, file.size(), file) == 0 &&
                 now.compare(file.size(), added.size(), added) == 0;
        },
        [] {
          // The write under test is the open, which appends the key; success needs both the open
          // and the close to succeed.
          HKEY key = nullptr;
          if (OpenGameKey(&key) != ERROR_SUCCESS) return false;
          return RegCloseKey(key) == ERROR_SUCCESS;
        });
  }
}

// system.reg goes through the same writer: another user's link in a shared folder is not
// written through, Wine's own drive links are. A FIFO or a device is no registry the reader
// takes, so the writer is never reached and nothing is traced.
TEST_F(RegistryTest, LinksSharedFoldersAndDevices) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant files of another user";
  const std::string file = kHeader + "[Software\\\\Other] 1700000000\n\"V\"=\"x\"\n";
  const std::string added = "[Software\\\\Gravity Soft\\\\Ragnarok\\\\Option] ";
  for (const file_conditions::PlaceCase& c : file_conditions::PlaceCases()) {
    file_conditions::CheckPlace(
        c, "system.reg", file,
        [&](const std::string& now) {
          return now.compare(0, file.size(), file) == 0 &&
                 now.compare(file.size(), added.size(), added) == 0;
        },
        [](const std::string& folder) {
          // WINEPREFIX is pointed at the folder that CheckPlace passes in, so the open reads and
          // rewrites that folder's system.reg; TearDown restores the variable.
          setenv("WINEPREFIX", folder.c_str(), 1);
          HKEY key = nullptr;
          if (OpenGameKey(&key) != ERROR_SUCCESS) return false;
          return RegCloseKey(key) == ERROR_SUCCESS;
        },
        0);
  }
}

// ---- The file reader on its own ----

std::string ValueOf(const platform::RegistryFile& file, const std::string& key,
                    const std::string& name) {
  // Returns <no key> or <no value> when the key or name is missing, so a failed lookup is told
  // apart from empty data.
  const int index = file.FindKey(key);
  if (index < 0) return "<no key>";
  // FindKey's index selects the value table at the same position as the name in keyNames.
  const auto& values = file.keyValues[static_cast<size_t>(index)];
  // The tests look up names such as a and skinname that were written as A and SKINNAME, and expect
  // them found.
  const auto found = values.find(name);
  return found == values.end() ? "<no value>" : found->second.data;
}

std::string RandomBytes(size_t count, unsigned seed) {
  // A given seed always yields the same bytes.
  std::mt19937 random(seed);
  // Weighted towards the characters the reader reacts to.
  const std::string tokenChars = "[]\"\\@#=:,()\n\r\t x0fdhexstrword";
  std::string bytes;
  for (size_t i = 0; i < count; ++i) {
    bytes += (random() % 2 == 0) ? tokenChars[random() % tokenChars.size()]
                                 : static_cast<char>(random() % 256);
  }
  return bytes;
}

// Each garbage text sits between two well-formed keys. Whatever it holds, both keys must keep
// their value and the win32 arch line must still hold.
TEST(ParseRegistryFile, GarbageNeverHidesTheValidKeys) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string garbage;
  };
  std::vector<Case> cases = {
      {"key line without ]", "[Software\\\\Broken 1700000000\n\"A\"=\"wrong\"\n"},
      {"escaped ] at the end", "[Software\\\\Broken\\] 1\n\"A\"=\"wrong\"\n"},
      {"backslash ending a key line", "[Software\\"},
      {"unterminated string", "\"A\"=\"unterminated\n"},
      {"backslash ending a string", "\"A\"=\"a\\\n"},
      {"unterminated name", "\"A=\"x\"\n"},
      {"no =", "\"A\" \"x\"\n@\n@x\n"},
      {"bad dword", "\"A\"=dword:\n\"A\"=dword:123456789\n\"A\"=dword:12z\n"},
      {"bad hex", "\"A\"=hex:zz\n\"A\"=hex:123\n\"A\"=hex(\n\"A\"=hex(2\n\"A\"=hex(2)01\n"},
      {"bad str", "\"A\"=str(\n\"A\"=str(9):\"x\"\n\"A\"=str(2):\"x\n\"A\"=str:x\n"},
      {"unknown type", "\"A\"=qword:1\n\"A\"=\n"},
      {"hex continuation cut by a key line", "\"A\"=hex:01,\\"},
      {"hex escape at the end", "\"A\"=\"\\x"},
      {"NUL bytes", "\0\0[\0]\0\n\"\0\"=\"\0\n"s},
      {"control bytes", "\x01\x02\x7f\xff\xfe\n;\n#\n#arch=\n"},
      {"lone CR lines", "\r\r\r\n\r\n"},
  };
  // Seeds 1 to 50 add fifty repeatable random cases to the hand-made ones.
  for (unsigned seed = 1; seed <= 50; ++seed) {
    cases.push_back({"random bytes", RandomBytes(400, seed)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The LF after the garbage lets the second key line begin a line even when the garbage ends in
    // mid-line.
    const std::string text =
        "WINE REGISTRY Version 2\n#arch=win32\n\n[Software\\\\First] 1\n\"A\"=\"one\"\n" +
        c.garbage + "\n[Software\\\\Second] 2\n\"A\"=\"two\"\n";
    const platform::RegistryFile file = platform::ParseRegistryFile(text);
    EXPECT_TRUE(file.valid);
    EXPECT_FALSE(file.win64);
    // String data keeps its terminating NUL, so one reads back as four bytes.
    EXPECT_EQ(ValueOf(file, "Software\\First", "a"), "one\0"s);
    EXPECT_EQ(ValueOf(file, "Software\\Second", "a"), "two\0"s);
  }
}

TEST(ParseRegistryFile, EveryCutOfAFileReadsCleanly) {
  const std::string text =
      "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
      "[Software\\\\Wow6432Node\\\\Gravity Soft\\\\Ragnarok\\\\Option] 1700000000\n"
      "#time=1d9a1b2c3d4e5f6\n\"SKINNAME\"=\"\\x3042\\xd83d\\xde00\\\"\\\\\"\n"
      "\"B\"=hex:01,02,\\\n  03,04\n\"C\"=dword:0000abcd\n\"D\"=str(2):\"%a%\"\n"
      "\"E\"=hex(2):61,00,00,00\n@=\"d\"\n";
  // Every prefix of the file is parsed, from 0 bytes up to all of it.
  for (size_t length = 0; length <= text.size(); ++length) {
    // A copy of exactly `length` bytes, so a read past the cut is caught by the sanitizers.
    const std::string cut(text.data(), length);
    const platform::RegistryFile file = platform::ParseRegistryFile(cut);
    // WINE REGISTRY Version 2 is 23 bytes, so a cut is valid exactly when the whole header text is
    // present, with or without its newline.
    EXPECT_EQ(file.valid, length >= 23) << length;
    // keyNames and keyValues stay the same length at every cut.
    EXPECT_EQ(file.keyNames.size(), file.keyValues.size());
  }
  const platform::RegistryFile whole = platform::ParseRegistryFile(text);
  EXPECT_TRUE(whole.win64);
  // The escapes give U+3042 in 3 UTF-8 bytes and U+1F600 in 4, then a quote and a backslash: 9
  // bytes, plus the NUL make 10. The lowercase key and value names still find them.
  EXPECT_EQ(ValueOf(whole, "software\\wow6432node\\gravity soft\\ragnarok\\option", "skinname"),
            std::string("\u3042\U0001F600\"\\", 10));
  // Hex data continued on a second line joins into one value of four bytes.
  EXPECT_EQ(ValueOf(whole, "Software\\Wow6432Node\\Gravity Soft\\Ragnarok\\Option", "b"),
            Bytes({1, 2, 3, 4}));
}

// Hex data that announces more lines but has none (a cut-off file) is no value.
TEST(ParseRegistryFile, HexDataCutOffAtTheEndIsDropped) {
  // Each tail ends its hex data with a continuation backslash and has no further line to continue
  // with; the value A written before it must survive.
  for (const char* tail : {"\"B\"=hex:01,\\", "\"B\"=hex:01,\\\n", "\"B\"=hex:01,\\\n02,\\"}) {
    const platform::RegistryFile file = platform::ParseRegistryFile(
        std::string("WINE REGISTRY Version 2\n[K] 1\n\"A\"=\"a\"\n") + tail);
    EXPECT_EQ(ValueOf(file, "K", "a"), std::string("a", 2)) << tail;
    EXPECT_EQ(ValueOf(file, "K", "b"), "<no value>") << tail;
  }
}

// 4 << 20 is 4194304, so each broken line below is about four megabytes.
TEST(ParseRegistryFile, HugeFilesAndLinesAreRead) {
  std::string text = "WINE REGISTRY Version 2\n";
  // One line of several megabytes that never closes its string.
  text += "\"X\"=\"" + std::string(4 << 20, '\\') + "\n";
  // A key line with no closing bracket must not become a key.
  text += "[" + std::string(4 << 20, 'k') + "\n";
  const int keys = 100000;
  // Key i holds the DWORD i % 10, so the last key, 99999, holds 9.
  for (int i = 0; i < keys; ++i) {
    text += "[Software\\\\Key" + std::to_string(i) + "] 1\n\"V\"=dword:" + std::to_string(i % 10) +
            "\n";
  }
  const auto start = std::chrono::steady_clock::now();
  const platform::RegistryFile file = platform::ParseRegistryFile(text);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Exactly 100000 keys means that neither broken line was counted as a key.
  EXPECT_EQ(file.keyNames.size(), static_cast<size_t>(keys));
  EXPECT_EQ(ValueOf(file, "Software\\Key99999", "v"), Bytes({9, 0, 0, 0}));
  // Linear reading; a quadratic slip would take minutes here.
  EXPECT_LT(elapsed, std::chrono::seconds(20));
}

// Only the exact header text as the first line, ended by LF, CRLF or the end of the file, is
// valid. A leading blank line, a trailing space or another version is not.
TEST(ParseRegistryFile, HeaderMustBeTheFirstLine) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"WINE REGISTRY Version 2\n", true},
      {"WINE REGISTRY Version 2\r\n", true},
      {"WINE REGISTRY Version 2", true},
      {"WINE REGISTRY Version 1\n", false},
      {"\nWINE REGISTRY Version 2\n", false},
      {"WINE REGISTRY Version 2 \n", false},
      {"REGEDIT4\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::ParseRegistryFile(c.text).valid, c.valid) << c.text;
  }
}

// An arch line after a key line is ignored; before the first key, a trailing blank after win64
// still counts.
TEST(ParseRegistryFile, ArchLineCountsOnlyBeforeTheFirstKey) {
  const platform::RegistryFile file =
      platform::ParseRegistryFile("WINE REGISTRY Version 2\n[A] 1\n#arch=win64\n");
  EXPECT_FALSE(file.win64);
  EXPECT_TRUE(platform::ParseRegistryFile("WINE REGISTRY Version 2\n#arch=win64 \n").win64);
}

// Key names that match without case merge into one key, which keeps the first spelling and holds
// the values of both sections.
TEST(ParseRegistryFile, RepeatedKeyIsOneKey) {
  const platform::RegistryFile file = platform::ParseRegistryFile(
      "WINE REGISTRY Version 2\n[Software\\\\A] 1\n\"X\"=\"1\"\n[SOFTWARE\\\\a] 2\n\"Y\"=\"2\"\n");
  ASSERT_EQ(file.keyNames.size(), 1u);
  EXPECT_EQ(file.keyNames[0], "Software\\A");
  EXPECT_EQ(ValueOf(file, "software\\a", "x"), std::string("1", 2));
  EXPECT_EQ(ValueOf(file, "software\\a", "y"), std::string("2", 2));
}

// The name's backslashes are doubled in the key line and the stamp is written as given. A file
// without a final LF gets one before the section.
TEST(AppendEmptyKey, AddsOneSectionAfterTheLastByte) {
  const std::string key = "Software\\Gravity Soft\\Ragnarok\\Option";
  EXPECT_EQ(
      platform::AppendEmptyKey("WINE REGISTRY Version 2\n", key, 1700000000),
      "WINE REGISTRY Version 2\n[Software\\\\Gravity Soft\\\\Ragnarok\\\\Option] 1700000000\n");
  EXPECT_EQ(platform::AppendEmptyKey("WINE REGISTRY Version 2", key, 5),
            "WINE REGISTRY Version 2\n[Software\\\\Gravity Soft\\\\Ragnarok\\\\Option] 5\n");
}

// Whatever the name, the section written reads back as that same key.
TEST(AppendEmptyKey, NamesReadBackUnchanged) {
  const std::string names[] = {
      "Software\\Gravity Soft\\Ragnarok\\Option",
      "Software\\A[1]\\B]",
      "Software\\\xe3\x81\x82",      // U+3042
      "Software\\\xf0\x9f\x98\x80",  // U+1F600, two UTF-16 units
      "Software\\\xff\xfe",          // not UTF-8
      "Software\\\xe3\x81",          // cut-off UTF-8
      "Software\\tab\there\nnew line",
      "Software\\ends in backslash\\",
      "Software\\\"quoted\"",
      "Software\\1234",
  };
  // Brackets, non-ASCII and invalid UTF-8, tab and LF, a trailing backslash, quotes and an
  // all-digit component must each come back unchanged as the only key.
  for (const std::string& name : names) {
    const platform::RegistryFile file =
        platform::ParseRegistryFile(platform::AppendEmptyKey("WINE REGISTRY Version 2\n", name, 1));
    ASSERT_EQ(file.keyNames.size(), 1u) << name;
    EXPECT_EQ(file.keyNames[0], name);
    // FindKey with the same name finds index 0, the only key.
    EXPECT_EQ(file.FindKey(name), 0);
  }
}

}  // namespace
