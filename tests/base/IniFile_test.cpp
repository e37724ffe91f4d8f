/*
 * Tests IniFile, which reads and writes keys in named sections of a file on disk or of text held
 * in memory. Lookups ignore case and trim spaces, duplicate keys and sections give the first one,
 * and writes change only their own lines and keep the file's line ending. Text is stored as code
 * page 1251 and read back as UTF-8. A WriteBatch holds writes until Commit and drops them
 * otherwise. Refused writes throw FileError and leave the file and the object's view unchanged.
 */
#include "base/IniFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Cp1251.h"
#include "base/FileError.h"
#include "base/Platform.h"
#include "support/TempFolder.h"

namespace adccal {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Gives each test its own temporary folder; file is only a path until something writes it.
class IniFileTest : public ::testing::Test {
protected:
  test::TempFolder folder;
  // Members are initialised in order of declaration, so folder exists before this initializer
  // calls its Path().
  fs::path file = folder.Path() / "test.ini";
};

// "a" is the same section as "A", so m=-3 joins [A] ahead of [B], and a file made from nothing
// uses CRLF.
TEST_F(IniFileTest, NewFileGetsCrlfAndSectionsInOrderOfFirstWrite) {
  IniFile ini(file);
  // Constructing the object creates no file; only a write does.
  EXPECT_FALSE(ini.Exists());
  ini.WriteInteger("A", "k", 1);
  ini.WriteString("B", "x", "two");
  ini.WriteInteger("a", "m", -3);
  EXPECT_TRUE(ini.Exists());
  EXPECT_EQ(ReadFileBytes(file), "[A]\r\nk=1\r\nm=-3\r\n[B]\r\nx=two\r\n");
}

TEST_F(IniFileTest, WritesTouchOnlyTheirOwnLines) {
  const std::string original =
      "; made by hand\n"
      "[Main]\n"
      "  Alpha = 1 \n"
      "junk line\n"
      "beta=2\n"
      "\n"
      "[Other]\n"
      "keep=this  \n"
      "\n";
  WriteFileBytes(file, original);
  IniFile ini(file);
  // The padded "  Alpha = 1 " line is replaced whole by the key as written now, and keeps the
  // file's LF.
  ini.WriteString("MAIN", "ALPHA", "10");   // in place, the file keeps LF
  // The new key goes after beta, the section's last non-blank line, so the blank before [Other]
  // stays where it was.
  ini.WriteString("main", "gamma", "3");    // after the section's last line, before the blank
  // A new section goes after everything, the trailing blank line included, and gets no blank line
  // of its own.
  ini.WriteString("New", "z", "9");         // a new section at the end, no blank line
  EXPECT_EQ(ReadFileBytes(file),
            "; made by hand\n"
            "[Main]\n"
            "ALPHA=10\n"
            "junk line\n"
            "beta=2\n"
            "gamma=3\n"
            "\n"
            "[Other]\n"
            "keep=this  \n"
            "\n"
            "[New]\n"
            "z=9\n");
}

TEST_F(IniFileTest, ALastLineWithoutLineEndIsEndedBeforeAppending) {
  WriteFileBytes(file, "[S]\r\na=1");
  IniFile ini(file);
  ini.WriteString("T", "b", "2");
  EXPECT_EQ(ReadFileBytes(file), "[S]\r\na=1\r\n[T]\r\nb=2\r\n");
  // The second half adds to the existing [S] through a lowercase name, so the new key needs the
  // same line end added first.
  WriteFileBytes(file, "[S]\r\na=1");
  IniFile(file).WriteString("s", "c", "3");
  EXPECT_EQ(ReadFileBytes(file), "[S]\r\na=1\r\nc=3\r\n");
}

TEST_F(IniFileTest, AFileInMemoryReadsAndWritesAsOnDiskAndTouchesNoDisk) {
  const std::string text = "; kept\n[Grad]\nkalib_usr = 7\n[CH1]\ntext=\xcf\xf0\xe8\xec\xe5\xf0";
  IniFile ini = IniFile::InMemory(text);
  IniFile disk(file);
  WriteFileBytes(file, text);
  for (const IniFile* each : {&ini, &disk}) {
    EXPECT_EQ(each->ReadInteger("grad", "KALIB_USR", 0), 7);
    EXPECT_EQ(each->ReadString("CH1", "text", ""), "Пример");
  }
  {
    // The batch is destroyed without Commit, so its write is dropped and Contents stays the
    // original text byte for byte.
    IniFile::WriteBatch dropped(ini);
    ini.WriteInteger("Grad", "kalib_usr", 9);
  }
  EXPECT_EQ(ini.Contents(), text);
  ini.WriteInteger("Grad", "kalib_del", 1);
  disk.WriteInteger("Grad", "kalib_del", 1);
  // Both objects get the same insert: kalib_del goes after kalib_usr in [Grad]. The unended last
  // line in [CH1] is left as it was.
  EXPECT_EQ(ini.Contents(), ReadFileBytes(file));
  EXPECT_EQ(ini.Contents(), "; kept\n[Grad]\nkalib_usr = 7\nkalib_del=1\n[CH1]\ntext=\xcf\xf0\xe8\xec\xe5\xf0");
  // Only test.ini is in the folder, so the in-memory object created no file.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

// In memory, a dropped batch goes back to what the writes before it left, whether they were
// single writes or a committed batch, and never further.
TEST_F(IniFileTest, ADroppedBatchInMemoryKeepsTheWritesMadeBeforeIt) {
  IniFile ini = IniFile::InMemory("[S]\na=0\n");
  ini.WriteInteger("S", "a", 1);
  {
    IniFile::WriteBatch dropped(ini);
    ini.WriteInteger("S", "a", 2);
    ini.WriteInteger("T", "b", 2);
  }
  // Both writes of the dropped batch, the change to a and the new section T, are gone, while the
  // single write a=1 from before the batch stays.
  EXPECT_EQ(ini.Contents(), "[S]\na=1\n");
  {
    IniFile::WriteBatch committed(ini);
    ini.WriteInteger("S", "b", 3);
    committed.Commit();
  }
  ini.WriteInteger("S", "c", 4);
  {
    // The inner batch commits, but only into the outer one, which is dropped: both a=5 and d=6
    // vanish, as 313 and 314 check.
    IniFile::WriteBatch outer(ini);
    ini.WriteInteger("S", "a", 5);
    IniFile::WriteBatch inner(ini);
    ini.WriteInteger("S", "d", 6);
    inner.Commit();
  }
  EXPECT_EQ(ini.Contents(), "[S]\na=1\nb=3\nc=4\n");
  EXPECT_EQ(ini.ReadInteger("S", "a", 0), 1);
  EXPECT_EQ(ini.ReadInteger("S", "d", 0), 0);
}

// The file mixes padded names, a commented duplicate, an empty value, a key before any section and
// a second [ch1], all written as CP1251 bytes.
TEST_F(IniFileTest, ReadsTrimmedValuesWithoutRegardToCase) {
  WriteFileBytes(file, Utf8ToCp1251(
                 "top=ignored\r\n"
                 "[ CH1 ]\r\n"
                 "Dat = 17 \r\n"
                 ";dat=99\r\n"
                 "dat=18\r\n"
                 "empty=\r\n"
                 "[ch1]\r\n"
                 "other=1\r\n"
                 "[Канал]\r\n"
                 "Имя=Значение\r\n"));
  IniFile ini(file);
  EXPECT_EQ(ini.ReadString("ch1", "DAT", "x"), "17");   // first of duplicate keys
  EXPECT_EQ(ini.ReadString("CH1", "empty", "x"), "");
  EXPECT_EQ(ini.ReadString("CH1", "other", "x"), "x");  // only the first [CH1] counts
  // A key above the first header is not found even under the empty section name.
  EXPECT_EQ(ini.ReadString("", "top", "x"), "x");
  EXPECT_EQ(ini.ReadString("кАНАЛ", "имя", "x"), "Значение");
  EXPECT_EQ(ini.ReadString("missing", "dat", "Канал 3"), "Канал 3");
  // Reading a file that does not exist gives the default and throws nothing.
  EXPECT_EQ(IniFile(folder.Path() / "none.ini").ReadString("a", "b", "d"), "d");
}

// Lookups remember the section last asked for: one that was missing is found once written,
// and each name still finds its own section, the empty name included.
TEST_F(IniFileTest, ASectionAskedForBeforeItWasWrittenIsFoundAfter) {
  // The text has a section named by the empty string, so the name "" must find it like any other.
  IniFile ini = IniFile::InMemory("[]\nk=empty\n[A]\nk=a\n[B]\nk=b\n");
  struct Step {
    std::string section, write, read;
  } steps[] = {
      {"", "", "empty"}, {"A", "", "a"}, {"B", "", "b"}, {"a ", "", "a"}, {"New", "", "-"},
      {"New", "1", "1"}, {" NEW", "", "1"}, {"Новая", "", "-"}, {"Новая", "2", "2"}, {"НОВАЯ", "", "2"},
      {"", "", "empty"}, {"C", "", "-"}, {"A", "", "a"},
  };
  // Each step may write k, then reads it as "K". The order alternates between present, missing and
  // newly written sections, so a remembered section must never give a stale answer.
  for (const Step& step : steps) {
    if (!step.write.empty()) ini.WriteString(step.section, "k", step.write);
    EXPECT_EQ(ini.ReadString(step.section, "K", "-"), step.read) << "[" << step.section << "]";
  }
}

TEST_F(IniFileTest, ReadsIntegersInDecimalOrHex) {
  const struct {
    const char* value;
    std::int32_t plain;
    std::int32_t withDollar;
  } cases[] = {
      {"17", 17, 17},          {" -5 ", -5, -5},        {"+3", 3, 3},
      {"0x11", 17, 17},        {"0X1f", 31, 31},        {"$11", -1, 17},
      {"-0x10", -16, -16},     {"0xFFFFFFFF", -1, -1},  {"0x100000000", -1, -1},
      {"abc", -1, -1},         {"", -1, -1},            {"12abc", -1, -1},
      {"2147483647", 2147483647, 2147483647},           {"-2147483648", INT32_MIN, INT32_MIN},
      {"2147483648", -1, -1},  {"0x", -1, -1},          {"$", -1, -1},
      {"1 2", -1, -1},         {"1.5", -1, -1},
  };
  // One key per case, k0, k1 and so on, all in [S], so a single file holds every case.
  std::string text = "[S]\n";
  for (std::size_t i = 0; i < std::size(cases); ++i) text += "k" + std::to_string(i) + "=" + cases[i].value + "\n";
  WriteFileBytes(file, text);
  IniFile ini(file);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string key = "k" + std::to_string(i);
    // The default passed is -1, so every refused text reads as -1; only with the last argument
    // true does a leading '$' read as hex.
    EXPECT_EQ(ini.ReadInteger("S", key, -1), cases[i].plain) << cases[i].value;
    EXPECT_EQ(ini.ReadInteger("S", key, -1, true), cases[i].withDollar) << cases[i].value;
  }
  EXPECT_EQ(ini.ReadInteger("S", "missing", 42), 42);
}

TEST_F(IniFileTest, StringsAreReadToAtMost1023Characters) {
  const std::string value(1500, 'v');
  WriteFileBytes(file, "[S]\nlong=" + value + "\n");
  // The limit counts characters: 1500 bytes come back as the first 1023.
  EXPECT_EQ(IniFile(file).ReadString("S", "long", ""), value.substr(0, 1023));
  WriteFileBytes(file, "[S]\nlong=" + std::string(1023, '\xFF') + "\n");   // as CP1251, one byte each
  // 1023 bytes of 0xFF are 1023 characters, each two bytes in UTF-8, so 2046 bytes come back and
  // none is cut.
  EXPECT_EQ(IniFile(file).ReadString("S", "long", "").size(), 1023u * 2);
}

TEST_F(IniFileTest, TextsAreCodePage1251OnDisk) {
  IniFile ini(file);
  ini.WriteString("CH1", "text", "Канал 1");
  // On disk the value is one byte per Cyrillic letter, not the UTF-8 the program passed in.
  EXPECT_EQ(ReadFileBytes(file), "[CH1]\r\ntext=\xCA\xE0\xED\xE0\xEB 1\r\n");
  EXPECT_EQ(IniFile(file).ReadString("CH1", "text", ""), "Канал 1");
}

// Paths are UTF-8 inside the program; the system must see the same Cyrillic names, and a
// refused write names the file as the operator reads it.
TEST_F(IniFileTest, WorksInAFolderNamedInCyrillic) {
  // PathFromUtf8 turns the program's UTF-8 name into the platform path; the listing below checks
  // it comes back the same through PathToUtf8.
  const fs::path settings = folder.Path() / PathFromUtf8("Настройки стенда");
  fs::create_directory(settings);
  const fs::path devDat = settings / "dev.dat";
  IniFile ini(devDat);
  ini.WriteString("COM", "Port", "1");
  // The second write replaces the line, leaving one Port.
  ini.WriteString("COM", "Port", "2");
  EXPECT_EQ(ReadFileBytes(devDat), "[COM]\r\nPort=2\r\n");
  EXPECT_EQ(IniFile(devDat).ReadString("COM", "Port", ""), "2");
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(folder.Path())) {
    EXPECT_EQ(PathToUtf8(entry.path().filename()), "Настройки стенда");
    ++entries;
  }
  EXPECT_EQ(entries, 1);

  // After the file is made read-only, the message must start "Unable to write to" and carry the
  // Cyrillic folder name as UTF-8.
  test::MakeReadOnly(devDat);
  try {
    ini.WriteString("COM", "Port", "3");
    FAIL() << "no error";
  } catch (const FileError& error) {
    const std::string message = error.what();
    EXPECT_EQ(message.rfind("Unable to write to ", 0), 0u) << message;
    EXPECT_NE(message.find("Настройки стенда"), std::string::npos) << message;
  }
}

TEST_F(IniFileTest, AReadOnlyFileIsRefusedAndLeftAlone) {
  const std::string original = "[S]\r\na=1\r\n";
  WriteFileBytes(file, original);
  test::MakeReadOnly(file);
  IniFile ini(file);
  try {
    ini.WriteString("S", "a", "2");
    FAIL() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + file.string());
  }
  EXPECT_EQ(ReadFileBytes(file), original);
  EXPECT_EQ(ini.ReadString("S", "a", ""), "1");   // the refused write is not remembered
}

// A missing folder must fail on any system; a read-only folder is tested only where such folders
// refuse new files.
TEST_F(IniFileTest, AMissingOrReadOnlyFolderFails) {
  EXPECT_THROW(IniFile(folder.Path() / "absent" / "x.ini").WriteString("S", "a", "1"), FileError);
  if (!test::ReadOnlyFoldersRefuseNewFiles) GTEST_SKIP() << test::NoReadOnlyFolders;
  const fs::path locked = folder.Path() / "locked";
  fs::create_directory(locked);
  test::MakeReadOnly(locked);
  EXPECT_THROW(IniFile(locked / "x.ini").WriteString("S", "a", "1"), FileError);
  // The refused write leaves no file behind.
  EXPECT_FALSE(fs::exists(locked / "x.ini"));
}

TEST_F(IniFileTest, AWritableFileInAReadOnlyFolderIsWrittenInPlace) {
  const fs::path locked = folder.Path() / "locked";
  fs::create_directory(locked);
  WriteFileBytes(locked / "x.ini", "[S]\r\na=1\r\n");
  test::MakeReadOnly(locked);
  // This passes even where the folder refuses new files, so writing an existing file must not need
  // a new file created beside it.
  IniFile(locked / "x.ini").WriteString("S", "a", "2");
  EXPECT_EQ(ReadFileBytes(locked / "x.ini"), "[S]\r\na=2\r\n");
}

TEST_F(IniFileTest, AReplacedFileKeepsItsPermissionsAndLeavesNoTemporaryFiles) {
  WriteFileBytes(file, "[S]\na=1\n");
  // Windows keeps no permissions beyond the read-only attribute, and a file with it is
  // refused: there the replace can only be seen to leave no temporary files.
  const auto permissions = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  // The same condition that makes read-only folders refuse new files is used here to mean
  // permissions are kept beyond the read-only attribute.
  const bool keepsPermissions = test::ReadOnlyFoldersRefuseNewFiles;
  if (keepsPermissions) fs::permissions(file, permissions);
  IniFile(file).WriteString("S", "a", "2");
  if (keepsPermissions) {
    EXPECT_EQ(fs::status(file).permissions(), permissions);
  }
  int entries = 0;
  // One entry means the replace left no temporary file behind.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.Path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(IniFileTest, AWriteThroughASymbolicLinkKeepsTheLink) {
  WriteFileBytes(file, "[S]\na=1\n");
  const fs::path link = folder.Path() / "link.ini";
  std::error_code error;
  fs::create_symlink(file, link, error);
  if (error) GTEST_SKIP() << "the system makes no symbolic link here: " << error.message();
  // Writing through the link changes the file it points to, and the link itself stays a link.
  IniFile(link).WriteString("S", "a", "2");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFileBytes(file), "[S]\na=2\n");
}

TEST_F(IniFileTest, SeesChangesMadeByOthersBetweenCalls) {
  WriteFileBytes(file, "[S]\na=1\n");
  IniFile ini(file);
  // Each call reads the file again, so a change made between calls by another writer is seen and
  // kept by the next write.
  EXPECT_EQ(ini.ReadString("S", "a", ""), "1");
  WriteFileBytes(file, "[S]\na=22\nb=3\n");
  EXPECT_EQ(ini.ReadString("S", "a", ""), "22");
  ini.WriteString("S", "c", "4");
  EXPECT_EQ(ReadFileBytes(file), "[S]\na=22\nb=3\nc=4\n");
}

TEST_F(IniFileTest, ABatchReachesTheDiskOnlyOnCommit) {
  IniFile ini(file);
  {
    IniFile::WriteBatch batch(ini);
    ini.WriteInteger("S", "a", 1);
    ini.WriteInteger("S", "b", 2);
    // A read inside the batch sees its pending writes, yet the file does not exist until Commit.
    EXPECT_EQ(ini.ReadInteger("S", "b", 0), 2);
    EXPECT_FALSE(fs::exists(file));
    batch.Commit();
  }
  EXPECT_EQ(ReadFileBytes(file), "[S]\r\na=1\r\nb=2\r\n");
  {
    IniFile::WriteBatch dropped(ini);
    ini.WriteInteger("S", "a", 5);
  }
  // The dropped batch's a=5 is undone, back to the committed 1.
  EXPECT_EQ(ini.ReadInteger("S", "a", 0), 1);
}

TEST_F(IniFileTest, AFailedBatchLeavesTheFileAsItWas) {
  const std::string original = "[S]\r\na=1\r\n";
  WriteFileBytes(file, original);
  test::MakeReadOnly(file);
  IniFile ini(file);
  IniFile::WriteBatch batch(ini);
  ini.WriteInteger("S", "a", 2);
  ini.WriteInteger("T", "b", 3);
  // Commit on a read-only file throws. The file keeps its bytes, and the pending writes, T/b
  // included, are discarded from the object's view.
  EXPECT_THROW(batch.Commit(), FileError);
  EXPECT_EQ(ReadFileBytes(file), original);
  EXPECT_EQ(ini.ReadInteger("T", "b", 0), 0);
}

TEST_F(IniFileTest, DeleteKeyRemovesOnlyThatKeysLines) {
  const std::string original =
      "[Ports]\r\n"
      "; COM1=/dev/ttyS0 kept as a comment\r\n"
      " com1 = /dev/ttyUSB0\r\n"
      "COM2=/dev/ttyACM0\r\n"
      "COM1=/dev/again\r\n"
      "\r\n"
      "[Other]\r\n"
      "COM1=not this one\r\n";
  WriteFileBytes(file, original);
  IniFile ini(file);
  // Deletion ignores case and spacing and removes every line of the key in [Ports], both " com1 =
  // ..." and the later "COM1=". It keeps the comment and the COM1 under [Other].
  ini.DeleteKey("PORTS", "Com1");
  EXPECT_EQ(ReadFileBytes(file),
            "[Ports]\r\n"
            "; COM1=/dev/ttyS0 kept as a comment\r\n"
            "COM2=/dev/ttyACM0\r\n"
            "\r\n"
            "[Other]\r\n"
            "COM1=not this one\r\n");
  EXPECT_EQ(ini.ReadString("Ports", "COM1", "gone"), "gone");
  // A key or section that is not there writes nothing, not even to a read-only file.
  test::MakeReadOnly(file);
  ini.DeleteKey("Ports", "COM3");
  ini.DeleteKey("Missing", "COM1");
  // COM2 exists, so deleting it needs a write, and the read-only file refuses it; 554 shows the
  // value survives.
  EXPECT_THROW(ini.DeleteKey("Ports", "COM2"), FileError);
  EXPECT_EQ(ini.ReadString("Ports", "COM2", ""), "/dev/ttyACM0");
}

// A key read in the file's order is looked for first on the line after the last one found.
// That shortcut must still give the first of duplicate keys, and must not be misled by
// lines that writes and deletions moved.
TEST_F(IniFileTest, KeysReadInTheirOrderStillFindTheFirstOfDuplicates) {
  struct Step {
    const char* op;   // "r": read, "w": write, "d": delete
    const char* key;
    const char* value;   // read: what it must give ("-" for missing); write: the value
  };
  const struct {
    const char* file;
    std::vector<Step> steps;
  } cases[] = {
      {"[S]\na=1\nb=2\na=3\nc=4\n",
       {{"r", "a", "1"}, {"r", "b", "2"}, {"r", "a", "1"}, {"r", "c", "4"}, {"r", "a", "1"}}},
      // Keys alike in length and first eight bytes, one of them twice.
      {"[S]\nlongkey_a=1\nlongkey_b=2\nlongkey_a=3\n",
       {{"r", "longkey_a", "1"}, {"r", "longkey_b", "2"}, {"r", "LONGKEY_A", "1"}}},
      {"[S]\nlongkey_a=1\nlongkey_b=2\nlongkey_c=3\n",
       {{"r", "longkey_a", "1"}, {"r", "longkey_b", "2"}, {"r", "longkey_c", "3"}}},
      // A key written after the reads goes after the last line; one deleted shifts the rest.
      {"[S]\na=1\nb=2\nc=3\n",
       {{"r", "a", "1"}, {"w", "d", "4"}, {"r", "b", "2"}, {"r", "c", "3"}, {"r", "d", "4"},
        {"d", "b", ""}, {"r", "a", "1"}, {"r", "c", "3"}, {"r", "b", "-"}, {"w", "a", "5"},
        {"r", "a", "5"}, {"r", "c", "3"}}},
      // The duplicate comes after the line the next read looks at first.
      {"[S]\nx=1\ny=2\nz=3\ny=9\n",
       {{"r", "x", "1"}, {"r", "y", "2"}, {"r", "z", "3"}, {"r", "y", "2"}, {"w", "y", "7"},
        {"r", "y", "7"}, {"r", "z", "3"}, {"d", "y", ""}, {"r", "y", "-"}}},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh in-memory file, and reads ask for "s" so that section lookup
    // ignores case too.
    IniFile ini = IniFile::InMemory(c.file);
    for (const Step& step : c.steps) {
      const std::string op = step.op;
      if (op == "w") ini.WriteString("S", step.key, step.value);
      else if (op == "d") ini.DeleteKey("S", step.key);
      else EXPECT_EQ(ini.ReadString("s", step.key, "-"), step.value) << c.file << " " << step.key;
    }
  }
}

}  // namespace
}  // namespace adccal
