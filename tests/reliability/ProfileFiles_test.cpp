// Profiles as they turn up on a bench: edited by hand, copied between machines, damaged;
// and saves onto a disk that is full.

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/Cp1251.h"
#include "base/FileError.h"
#include "profile/Profile.h"
#include "support/ScriptedConsole.h"
#include "support/TempFolder.h"

namespace adccal {
namespace {

namespace fs = std::filesystem;

// Seeded with a fixed 7, so each run gets the same bytes; any of the 256 byte values can occur,
// including NUL, CR, LF and '['.
std::string Junk(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(random() & 0xFF);
  return bytes;
}

// One case of LoadDamaged: name labels the case and its failures, and bytes is the whole file as
// written to disk.
struct DamagedProfile {
  const char* name;
  std::string bytes;
};

// Every file ends with a channel section the load must still find: CH2 with dat=5.
// Files are code page 1251.
const std::string Tail = Utf8ToCp1251("\r\n[CH2]\r\ndat=5\r\ntext=Печь\r\n");

// Lets gtest print a case by its name alone rather than dumping up to 300000 bytes of file
// content.
void PrintTo(const DamagedProfile& p, std::ostream* out) { *out << p.name; }

class LoadDamaged : public ::testing::TestWithParam<DamagedProfile> {};

// channels is indexed from zero, so channels[1] is CH2; the last two checks read the file back to
// show that loading neither rewrites nor shortens it.
TEST_P(LoadDamaged, LoadsWithoutACrashAndKeepsWhatItCanRead) {
  test::TempFolder folder;
  test::ScriptedConsole console;
  Session session{console};
  const fs::path path = folder.Path() / "bench.prf";
  test::WriteFileBytes(path, GetParam().bytes);
  LoadProfile(session, path);
  EXPECT_EQ(session.channels[1].dat, 5);
  EXPECT_EQ(session.channels[1].text, "Печь");
  const std::string after = test::ReadFileBytes(path);
  EXPECT_NE(after.find("[CH2]"), std::string::npos) << "the file keeps its contents";
  EXPECT_NE(after.find("dat=5"), std::string::npos);
}

// In the duplicates case dat=5 is expected whether the first or the last value of a key wins,
// since both the first [CH2] and the Tail give 5. In the junk cases the Tail still starts a line
// of its own because it begins with CR LF, and in the last case the Tail's final line is ended
// before the junk starts.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadDamaged,
    ::testing::Values(
        // A byte order mark makes the first line no section header: CH1 is simply not found.
        DamagedProfile{"ByteOrderMark", "\xEF\xBB\xBF[CH1]\r\ndat=9\r\n" + Tail},
        DamagedProfile{"LineFeedsOnly", "[CH1]\ndat=9\n[CH2]\ndat=5\ntext=\xCF\xE5\xF7\xFC\n"},
        DamagedProfile{"VeryLongLines",
                       "[CH1]\r\ntext=" + std::string(200000, 'A') + "\r\n" + std::string(100000, '[') + Tail},
        DamagedProfile{"DuplicateSectionsAndKeys",
                       Utf8ToCp1251("[CH2]\r\ndat=5\r\ndat=6\r\ntext=Печь\r\n[ch2]\r\ndat=7\r\ntext=Нет\r\n") + Tail},
        DamagedProfile{"BinaryJunk", Junk(64 * 1024) + Tail},
        DamagedProfile{"JunkWithoutALineEnd", Tail + Junk(4096)}),
    [](const ::testing::TestParamInfo<DamagedProfile>& info) { return info.param.name; });

// channels[0] is CH1; of its 200000 characters of text only the first 1023 are kept.
TEST(LoadDamagedProfile, AVeryLongTextIsCutTo1023Characters) {
  test::TempFolder folder;
  test::ScriptedConsole console;
  Session session{console};
  const fs::path path = folder.Path() / "bench.prf";
  test::WriteFileBytes(path, "[CH1]\r\ntext=" + std::string(200000, 'A') + "\r\n");
  LoadProfile(session, path);
  EXPECT_EQ(session.channels[0].text, std::string(1023, 'A'));
}

// A small file system of its own, filled up; needs the right to mount one.
class FullDisk : public ::testing::Test {
protected:
  // mounted is set only after mount succeeds, so TearDown unmounts only a file system this fixture
  // mounted; a failed mount skips the test body.
  void SetUp() override {
    mountPoint = folder.Path() / "disk";
    fs::create_directory(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
      GTEST_SKIP() << "cannot mount a small file system here: the full-disk case is not run";
    mounted = true;
  }
  // Runs before the members are destroyed, so the mount is gone before folder removes its
  // directory.
  void TearDown() override {
    if (mounted) ::umount(mountPoint.c_str());
  }

  // The loop body is empty: the condition writes one 1 KiB block and stops at the first failed
  // write, at most 1 MiB, far above the 64 KiB the mount allows.
  void FillUp() {
    std::ofstream filler(mountPoint / "filler", std::ios::binary);
    const std::string block(1024, 'x');
    for (int i = 0; i < 1024 && filler.write(block.data(), block.size()); ++i) {
    }
  }

  test::TempFolder folder;
  fs::path mountPoint;
  bool mounted = false;
  // console is declared before session, which is built from it, because members are constructed in
  // declaration order.
  test::ScriptedConsole console;
  Session session{console};
};

// The previous file is written before the disk is filled so that it fits; after removing the
// filler only bench.prf may remain, so any temporary file written beside it must be gone.
TEST_F(FullDisk, ASaveRaisesTheErrorAndLeavesThePreviousFileIntact) {
  const fs::path path = mountPoint / "bench.prf";
  const std::string previous = "[CH1]\r\ndat=9\r\n";
  test::WriteFileBytes(path, previous);
  FillUp();
  session.channels[0].dat = 3;
  EXPECT_THROW(SaveProfile(session, path), FileError);
  EXPECT_EQ(test::ReadFileBytes(path), previous);
  fs::remove(mountPoint / "filler");
  for (const auto& entry : fs::directory_iterator(mountPoint))
    EXPECT_EQ(entry.path().filename(), "bench.prf") << "no temporary file is left behind";
}

}  // namespace
}  // namespace adccal
