/*
 * Tests of loading and saving the profile file through `LoadProfile` and `SaveProfile`. They cover
 * creating the default profile when none exists, load defaults for missing keys, the load's own
 * write-backs, keys kept in place, text numbers, code page 1251 and FileError cases. Expected
 * files are written as UTF-8 with LF line ends and turned into disk bytes by `OnDisk`. Each test
 * gets a fresh temp folder, a scripted console, a session and the path `saved`. The test checks
 * file contents byte for byte, so section order, key order and number layout all count.
 */
#include "profile/Profile.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

#include "base/Cp1251.h"
#include "base/FileError.h"
#include "base/NumberText.h"
#include "support/ScriptedConsole.h"
#include "support/TempFolder.h"

namespace adccal {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

// A new profile's channel section; "#" stands for the channel number.
const char* const NewChannelSection =
    "[CH#]\n"
    "dat=17\n" "diap_max=100\n" "diap_min=0\n" "lin=0.2\n" "wire=3\n" "flag=0\n" "ns=1\n"
    "shift=0\n" "th_type1=0\n" "th_type2=0\n" "th1=50\n" "th2=60\n" "his1=0.02\n" "his2=0.02\n"
    "search=2\n" "point=1\n" "use=1\n" "text=Канал #\n" "unit=<....>\n" "select=1\n"
    "uref=26.32\n" "rref=7491.0\n" "ku=94.44\n" "ku10=94.44\n" "ki05=18.43\n" "ki020=18.43\n"
    "set_ra=40.0\n" "set_rb=160.0\n" "set_ki05=5.0\n" "set_ki020=20.0\n" "set_ku=100.0\n"
    "set_ku10=10.0\n" "read_u_ns=4\n";

// The non-channel sections of a new profile, in the order the created file holds them: after the
// twelve channel sections and before the sensor bounds.
const char* const NewOtherSections =
    "[RELE]\n" "select=1\n" "test=0\n" "use=1\n"
    "[BUFER]\n" "select=1\n" "int1=10\n" "int2=60\n"
    "[Grad]\n" "kalib_usr=8\n" "kalib_del=30\n" "rref_min=6000.0\n" "rref_max=9000.0\n"
    "uref_min=18.0\n" "uref_max=32.0\n" "ku_min=75.0\n" "ku_max=115.0\n" "ku10_min=7.5\n"
    "ku10_max=11.5\n" "ki05_min=14.0\n" "ki05_max=22.0\n" "ki020_min=14.0\n" "ki020_max=22.0\n"
    "usr_ref=8\n" "usr_ku=8\n" "usr_ki=8\n" "del_ref=40\n" "del_ku=20\n" "del_ki=20\n"
    "wr_grad_immid=1\n";

// One row per sensor type 0..24, giving the max, min and pogr texts of `[Dat_boundN]`. They are
// compared as bytes, so "200.0" must match the created file's spelling exactly.
const char* const NewBounds[25][3] = {
    {"200.0", "-50.0", "0.25"},  {"200.0", "-50.0", "0.25"},  {"200.0", "-50.0", "0.25"},
    {"200.0", "-50.0", "0.25"},  {"200.0", "-50.0", "0.25"},  {"200.0", "-50.0", "0.25"},
    {"600.0", "-100.0", "0.25"}, {"600.0", "-100.0", "0.25"}, {"600.0", "-100.0", "0.25"},
    {"1300.0", "-50.0", "0.5"},  {"600.0", "-50.0", "0.5"},   {"1700.0", "0.0", "0.5"},
    {"1700.0", "0.0", "0.5"},    {"1800.0", "300.0", "0.5"},  {"1100.0", "-50.0", "0.5"},
    {"2500.0", "0.0", "0.5"},    {"400.0", "-50.0", "0.5"},   {"100.0", "0.0", "0.25"},
    {"100.0", "0.0", "0.25"},    {"100.0", "0.0", "0.25"},    {"100.0", "0.0", "0.25"},
    {"100.0", "0.0", "0.25"},    {"300.0", "0.0", "0.25"},    {"100.0", "0.0", "0.25"},
    {"1300.0", "-50.0", "0.5"},
};

// The search resumes just past the inserted text, so a `to` that contains `from` is not replaced
// again. For example, "#" to "1" in "[CH#]" gives "[CH1]".
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The profile file as bytes: code page 1251 with CRLF line ends.
std::string OnDisk(const std::string& utf8WithLf) { return Replace(Utf8ToCp1251(utf8WithLf), "\n", "\r\n"); }

// Builds the created profile in file order: channels 1..12, then RELE, BUFER and Grad, then the 25
// bound sections, and last `[GEN]`.
std::string NewProfileText() {
  std::string text;
  // The "#" in both the header and `text=Канал #` takes the number, so channel 12 gives "[CH12]"
  // and "text=Канал 12".
  for (int channel = 1; channel <= 12; ++channel) text += Replace(NewChannelSection, "#", std::to_string(channel));
  text += NewOtherSections;
  for (int type = 0; type < 25; ++type)
    text += "[Dat_bound" + std::to_string(type) + "]\nmax=" + NewBounds[type][0] + "\nmin=" + NewBounds[type][1] +
            "\npogr=" + NewBounds[type][2] + "\n";
  return text + "[GEN]\nCur_ch=0\n";
}

// Section headers and key names of a profile, in file order ("[CH1]", "dat", ...).
std::vector<std::string> Names(const std::string& bytes) {
  std::vector<std::string> names;
  std::istringstream lines(bytes);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    names.push_back(line.front() == '[' ? line : line.substr(0, line.find('=')));
  }
  return names;
}

// `saved` does not exist until a test writes it or a load creates it. `RecentProfilePath` is
// checked to point into this same temp folder.
class ProfileTest : public ::testing::Test {
protected:
  test::TempFolder folder;
  test::ScriptedConsole console;
  Session session{console};
  fs::path saved = folder.Path() / "saved.prf";
};

TEST_F(ProfileTest, AStartInAnEmptyFolderCreatesTheFullDefaultProfile) {
  EXPECT_EQ(RecentProfilePath(), folder.Path() / "recent.prf");
  LoadProfile(session, RecentProfilePath());
  EXPECT_EQ(ReadFileBytes(RecentProfilePath()), OnDisk(NewProfileText()));

  // The run goes on with the values of the new file.
  const ChannelRecord& first = session.channels[0];
  EXPECT_EQ(first.dat, 17);
  EXPECT_EQ(first.diap_min, 0.0f);
  EXPECT_EQ(first.diap_max, 100.0f);
  EXPECT_EQ(first.lin, 0.2f);
  EXPECT_EQ(first.wire, 3);
  EXPECT_EQ(first.ns, 1);
  EXPECT_EQ(first.use, 1);
  EXPECT_EQ(first.search, 2);
  EXPECT_EQ(first.th2, 60.0f);
  EXPECT_EQ(first.his1, 0.02f);
  EXPECT_EQ(first.uref, 26.32f);
  EXPECT_EQ(first.rref, 7491.0f);
  EXPECT_EQ(first.ku, 94.44f);
  EXPECT_EQ(first.ki05, 18.43f);
  EXPECT_EQ(first.ki020, 18.43f);
  EXPECT_EQ(first.set_rb, 160.0f);
  EXPECT_EQ(first.set_ku10, 10.0f);
  EXPECT_EQ(first.text, "Канал 1");
  EXPECT_EQ(first.unit, "<....>");
  EXPECT_EQ(session.channels[11].text, "Канал 12");
  EXPECT_EQ(session.live[0].read_u_ns, 4);
  EXPECT_EQ(session.buffer.int2, 60);
  EXPECT_EQ(session.grad.kalib_usr, 8);
  EXPECT_EQ(session.grad.kalib_del, 30);
  EXPECT_EQ(session.grad.del_ref, 40);
  EXPECT_EQ(session.grad.del_ku, 20);
  EXPECT_EQ(session.grad.del_ki, 20);
  EXPECT_EQ(session.grad.rref_min, 6000.0f);
  EXPECT_EQ(session.grad.ki020_max, 22.0f);
  EXPECT_EQ(session.grad.wr_grad_immid, 1);
  EXPECT_EQ(session.catalogue.bounds[13].min, 300.0f);
  EXPECT_EQ(session.catalogue.bounds[6].min, -100.0f);
  EXPECT_EQ(session.catalogue.bounds[24].pogr, 0.5f);
  EXPECT_EQ(session.state.CurrentChannel, 0);
}

// A save to a file that did not exist writes only 18 keys per channel, then kalib_usr and
// kalib_del in `[Grad]`, then `Cur_ch`. Floats come out eight wide with four decimals, so 0.2 is "
// 0.2000", 26.123456 rounds to " 26.1235" and 7491 overflows the width as "7491.0000".
TEST_F(ProfileTest, SavingToANewFileWritesOnlyItsOwnKeys) {
  LoadProfile(session, RecentProfilePath());
  session.channels[3].uref = 26.123456f;
  session.channels[3].diap_min = -50.0f;
  session.live[3].read_u_ns = 16;
  session.state.CurrentChannel = 11;
  SaveProfile(session, saved);

  const std::string bytes = ReadFileBytes(saved);
  // The per-channel write order. `read_u_ns` comes from `session.live`, not from the channel
  // record.
  const std::vector<std::string> channelKeys = {
      "dat", "diap_max", "diap_min", "lin", "wire", "flag", "shift", "uref", "rref",
      "ku", "ki05", "ki020", "set_ra", "set_rb", "set_ku", "set_ki05", "set_ki020", "read_u_ns"};
  std::vector<std::string> expectedNames;
  for (int channel = 1; channel <= 12; ++channel) {
    expectedNames.push_back("[CH" + std::to_string(channel) + "]");
    expectedNames.insert(expectedNames.end(), channelKeys.begin(), channelKeys.end());
  }
  expectedNames.insert(expectedNames.end(), {"[Grad]", "kalib_usr", "kalib_del", "[GEN]", "Cur_ch"});
  EXPECT_EQ(Names(bytes), expectedNames);

  // `[CH5]` right after `read_u_ns=16` shows that the save adds nothing else to a channel section.
  EXPECT_NE(bytes.find(OnDisk("[CH4]\ndat=17\ndiap_max=100.0000\ndiap_min=-50.0000\nlin=  0.2000\nwire=3\n"
                              "flag=0\nshift=  0.0000\nuref= 26.1235\nrref=7491.0000\nku= 94.4400\n"
                              "ki05= 18.4300\nki020= 18.4300\nset_ra= 40.0000\nset_rb=160.0000\n"
                              "set_ku=100.0000\nset_ki05=  5.0000\nset_ki020= 20.0000\nread_u_ns=16\n[CH5]\n")),
            std::string::npos);
  EXPECT_NE(bytes.find(OnDisk("[Grad]\nkalib_usr=8\nkalib_del=30\n[GEN]\nCur_ch=11\n")), std::string::npos);
}

// auto_settle is read but never written. A save over the same file leaves the operator's line as
// it was, while a save to another file leaves it out, so a load of that copy finds 0.
TEST_F(ProfileTest, AutoSettleIsReadWhenPresentAndNeverWritten) {
  WriteFileBytes(saved, "[Grad]\r\nauto_settle=1\r\n");
  LoadProfile(session, saved);
  EXPECT_EQ(session.grad.auto_settle, 1);
  SaveProfile(session, saved);   // the operator's line stays as typed
  EXPECT_NE(ReadFileBytes(saved).find("[Grad]\r\nauto_settle=1\r\n"), std::string::npos);

  const fs::path copy = folder.Path() / "copy.prf";
  SaveProfile(session, copy);   // nor is it carried into another file
  EXPECT_EQ(ReadFileBytes(copy).find("auto_settle"), std::string::npos);

  Session fresh{console};
  LoadProfile(fresh, copy);
  EXPECT_EQ(fresh.grad.auto_settle, 0);
}

// The round trip keeps only four decimals, so 26.123456 comes back as 26.1235. Keys the save skips
// take the load defaults, which differ from the created file's: del_ref 90 instead of 40, and ns
// and use 0 instead of 1.
TEST_F(ProfileTest, ASavedProfileLoadsBackWithTheLoadDefaultsForTheRest) {
  LoadProfile(session, RecentProfilePath());
  session.channels[3].uref = 26.123456f;
  session.channels[3].shift = -1.5f;
  session.live[3].read_u_ns = 16;
  session.state.CurrentChannel = 7;
  SaveProfile(session, saved);

  test::ScriptedConsole otherConsole;
  Session other{otherConsole};
  LoadProfile(other, saved);
  EXPECT_EQ(other.channels[3].uref, 26.1235f);
  EXPECT_EQ(other.channels[3].shift, -1.5f);
  EXPECT_EQ(other.channels[0].uref, 26.32f);
  EXPECT_EQ(other.live[3].read_u_ns, 16);
  EXPECT_EQ(other.state.CurrentChannel, 7);
  // Keys the save does not write take their load defaults.
  EXPECT_EQ(other.channels[0].ns, 0);
  EXPECT_EQ(other.channels[0].use, 0);
  EXPECT_EQ(other.channels[0].text, "Канал 1");
  EXPECT_EQ(other.channels[5].th1, 50.0f);
  EXPECT_EQ(other.grad.del_ref, 90);
  EXPECT_EQ(other.grad.del_ku, 40);
  EXPECT_EQ(other.grad.del_ki, 40);
  EXPECT_EQ(other.grad.kalib_del, 30);   // saved from the created profile
  EXPECT_EQ(other.buffer.int1, 10);
  for (int type = 0; type < 25; ++type)
    EXPECT_EQ(other.catalogue.bounds[static_cast<std::size_t>(type)].max, std::stof(NewBounds[type][0]));
  // The load leaves its two write-backs.
  const std::string bytes = ReadFileBytes(saved);
  // The load sets wr_grad_immid back to 1 and Cur_ch back to 0 in the file. It rewrites them in
  // place, right where the save put kalib_del and `[GEN]`.
  EXPECT_NE(bytes.find("kalib_del=30\r\nwr_grad_immid=1\r\n[GEN]\r\nCur_ch=0\r\n"), std::string::npos);
}

// Only Cur_ch is given, so everything else takes a load default. kalib_del becomes 90 here,
// against 30 in a created profile.
TEST_F(ProfileTest, MissingKeysTakeTheLoadDefaults) {
  WriteFileBytes(saved, "[GEN]\r\nCur_ch=3\r\n");
  LoadProfile(session, saved);
  EXPECT_EQ(session.channels[11].dat, 17);
  EXPECT_EQ(session.channels[11].ns, 0);
  EXPECT_EQ(session.channels[11].use, 0);
  EXPECT_EQ(session.channels[11].rref, 7491.0f);
  EXPECT_EQ(session.live[11].read_u_ns, 1);
  EXPECT_EQ(session.grad.kalib_usr, 8);
  EXPECT_EQ(session.grad.kalib_del, 90);
  EXPECT_EQ(session.grad.del_ref, 90);
  EXPECT_EQ(session.buffer.select, 1);
  EXPECT_EQ(session.state.CurrentChannel, 3);
  // Cur_ch is reset to 0 in place, and a `[Grad]` section holding only wr_grad_immid=1 is
  // appended. The session still keeps the 3 that was read before the write-back.
  EXPECT_EQ(ReadFileBytes(saved), "[GEN]\r\nCur_ch=0\r\n[Grad]\r\nwr_grad_immid=1\r\n");
}

// Integer keys accept "0x" and "$" hex; integer text that is no number falls to the key's default.
// A float with no number keeps the field's old value. Only the first 16 characters of a value are
// looked at.
TEST_F(ProfileTest, ValuesThatAreNotNumbers) {
  WriteFileBytes(saved,
                 "[CH1]\n"
                 "dat=0x11\n"           // hex
                 "wire=$2\n"            // hex, profile style
                 "flag=on\n"            // not a number: the default 0
                 "ns=7\n"
                 "select=\n"            // empty: the default 1
                 "diap_max=abc\n"       // no number: the field keeps its value
                 "diap_min= -12.5mV\n"  // a number followed by text
                 "lin=1234567890123456789\n"
                 "shift=0000000000000005\n"   // 16 characters: 5
                 "th1=00000000000000005\n"    // 17 characters: the 5 is too far
                 "[CH2]\n"
                 "dat=seventeen\n"
                 "[Grad]\nwr_grad_immid=0\n");
  // Set before the load so the two failure rules can be told apart: diap_max keeps 42 while flag
  // drops to its default of 0.
  session.channels[0].diap_max = 42.0f;
  session.channels[0].flag = 1;
  LoadProfile(session, saved);
  const ChannelRecord& first = session.channels[0];
  EXPECT_EQ(first.dat, 17);
  EXPECT_EQ(first.wire, 2);
  EXPECT_EQ(first.flag, 0);
  EXPECT_EQ(first.ns, 7);
  EXPECT_EQ(first.select, 1);
  EXPECT_EQ(first.diap_max, 42.0f);
  EXPECT_EQ(first.diap_min, -12.5f);
  EXPECT_EQ(first.lin, 1234567890123456.0f);
  EXPECT_EQ(first.shift, 5.0f);
  EXPECT_EQ(first.th1, 0.0f);
  EXPECT_EQ(session.channels[1].dat, 17);
  // A 0 switches the offer off for this run; the file is set back to 1.
  EXPECT_EQ(session.grad.wr_grad_immid, 0);
  // The value is rewritten in place, and the line keeps the file's LF end.
  EXPECT_NE(ReadFileBytes(saved).find("wr_grad_immid=1\n"), std::string::npos);
}

// The field starts at 99, so 99 after the call means the text was refused. "000000000000001.5" is
// cut to 16 characters and gives 1. "1e" and "0.5x" give the number before the stray text. Hex
// forms, even a bare "0x", are refused like infinities and NaNs.
TEST_F(ProfileTest, ProfileTextToFloatReadsSixteenCharacters) {
  const struct {
    const char* text;
    float expected;
  } cases[] = {
      {" 26.3200", 26.32f},         {"7491.0", 7491.0f},        {"-0.5e1", -5.0f},
      {"abc", 99.0f},               {"", 99.0f},                {"000000000000001.5", 1.0f},
      {"Канал", 99.0f},             {"1e", 1.0f},
      // Not a finite number: a limit would stop limiting. The field keeps its value.
      {"nan", 99.0f},               {"-NaN(1)", 99.0f},         {"inf", 99.0f},
      {" -Infinity", 99.0f},        {"1e39", 99.0f},            {"0x1p4", 99.0f},
      {" -0X10", 99.0f},            {"0x", 99.0f},              {"0.5x", 0.5f},
  };
  for (const auto& c : cases) {
    float field = 99.0f;
    ProfileTextToFloat(c.text, field);
    EXPECT_EQ(field, c.expected) << c.text;
  }
}

// Short plain decimals are read without the C scanner; whatever the path, the value is the
// scanner's to the bit: at the edges of that path (2^24, ten decimals, signs, a lone point)
// and over many random short decimals of every length and scale.
TEST_F(ProfileTest, ProfileTextToFloatAgreesWithTheScannerToTheBit) {
  // Cases at the edge of the short path: 2^24 and its neighbours, ten decimals, signed zeros, a
  // lone sign or point, doubled points, and exactly 16 characters.
  std::vector<std::string> texts = {
      "16777216", "16777217", "16777215.5", "1677721.7", "-16777216", "0.0000000001",
      "0.00000000001", "9999999.999", "-0", "+0.0", "-.5", "5.", ".", "-", "+", "1..2",
      "1.2.3", "0.1", "0.2", "94.44", "26.32", "0.02", "3.4028235", "1e5", "12 ", "1-2",
      "0000000000000001", "000000000000000.1", "1.00000005960464"};
  // A fixed seed makes any failing random text the same on every run.
  std::mt19937 random(20261217);
  for (int i = 0; i < 20000; ++i) {
    // One to nine digits, with the point anywhere from before the first digit to after the last. A
    // quarter of the texts lose the point and become plain integers.
    const int length = 1 + static_cast<int>(random() % 9);
    std::string digits;
    for (int d = 0; d < length; ++d) digits += static_cast<char>('0' + random() % 10);
    const std::size_t point = random() % (digits.size() + 1);
    std::string text = (random() % 2 ? "-" : "") + digits.substr(0, point) + "." + digits.substr(point);
    if (random() % 4 == 0) text.erase(text.find('.'), 1);
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    float scanned = 99.0f;
    bool failed = false;
    // The reference follows the profile rule: scan at most 16 characters, and keep 99 when the
    // scan fails or gives no finite value.
    const float value = TextToFloat(text.substr(0, 16), &failed);   // what a profile reads
    if (!failed && std::isfinite(value)) scanned = value;
    float field = 99.0f;
    ProfileTextToFloat(text, field);
    // Comparing bits makes -0 and +0 count as different, which a float == would treat as equal.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(field), std::bit_cast<std::uint32_t>(scanned)) << text;
  }
}

// Each acceptance limit, and a channel's constant, read from a file that holds no finite
// number there: the value loaded before stays, so the run still checks against it.
TEST_F(ProfileTest, LimitsThatAreNoFiniteNumberKeepTheirValue) {
  // `keys` and `fields` are paired by index. The i-th key must name the i-th field, or the checks
  // compare the wrong limits.
  const char* const keys[] = {"rref_min", "rref_max", "uref_min", "uref_max", "ku_min", "ku_max",
                              "ki05_min", "ki05_max", "ki020_min", "ki020_max"};
  using G = CalibrationSettings;
  float G::*const fields[] = {&G::rref_min, &G::rref_max, &G::uref_min,  &G::uref_max,
                              &G::ku_min,   &G::ku_max,   &G::ki05_min,  &G::ki05_max,
                              &G::ki020_min, &G::ki020_max};
  for (const char* text : {"nan", "inf", "-inf", "0x1p4", "1e39"}) {
    // The channel's uref and all ten limits get the same non-finite or hex text in one file.
    std::string file = "[CH1]\r\nuref=" + std::string(text) + "\r\n[Grad]\r\n";
    for (const char* key : keys) file += std::string(key) + "=" + text + "\r\n";
    WriteFileBytes(saved, file);
    // Each field gets its own value from 10 to 19, so a key that wrote into another field's slot
    // would show up.
    for (std::size_t i = 0; i < std::size(fields); ++i) session.grad.*fields[i] = 10.0f + i;
    session.channels[0].uref = 25.0f;
    LoadProfile(session, saved);
    for (std::size_t i = 0; i < std::size(fields); ++i)
      EXPECT_EQ(session.grad.*fields[i], 10.0f + i) << keys[i] << "=" << text;
    EXPECT_EQ(session.channels[0].uref, 25.0f) << text;
  }
}

// `Cur_ch` is an index from 0 to 11, and hex is accepted. 12 and -1 leave the previous 5 in place,
// while "x", which is no number, gives 0. Every load writes `Cur_ch=0` back to the file.
TEST_F(ProfileTest, TheCurrentChannelIsTheIndexAndOnlyAValidOneIsTaken) {
  const struct {
    const char* value;
    std::int32_t current;
  } cases[] = {{"0", 0}, {"11", 11}, {"12", 5}, {"-1", 5}, {"0x0B", 11}, {"x", 0}};
  for (const auto& c : cases) {
    WriteFileBytes(saved, std::string("[GEN]\r\nCur_ch=") + c.value + "\r\n");
    session.state.CurrentChannel = 5;
    LoadProfile(session, saved);
    EXPECT_EQ(session.state.CurrentChannel, c.current) << c.value;
    EXPECT_NE(ReadFileBytes(saved).find("Cur_ch=0\r\n"), std::string::npos);
  }
}

// Only max is given for type 9. The absent min is -50, and pogr's "zz" leaves pogr at 0.
TEST_F(ProfileTest, CatalogueBoundsComeFromTheProfile) {
  WriteFileBytes(saved, "[Dat_bound9]\r\nmax=1000\r\npogr=zz\r\n");
  LoadProfile(session, saved);
  EXPECT_EQ(session.catalogue.bounds[9].max, 1000.0f);
  EXPECT_EQ(session.catalogue.bounds[9].min, -50.0f);
  EXPECT_EQ(session.catalogue.bounds[9].pogr, 0.0f);   // no number: the start value stays
}

// Bytes in the file are code page 1251 and are converted to UTF-8 in the session.
TEST_F(ProfileTest, TextsAreCodePage1251InTheFile) {
  WriteFileBytes(saved, OnDisk("[CH2]\ntext=Давление П1\nunit=кгс/см2\n"));
  LoadProfile(session, saved);
  EXPECT_EQ(session.channels[1].text, "Давление П1");
  EXPECT_EQ(session.channels[1].unit, "кгс/см2");
}

// The save merges into the existing file. Known keys are updated where they stand, comments,
// unknown keys, blank lines and unknown sections stay byte for byte, and missing keys go after a
// section's last non-blank line.
TEST_F(ProfileTest, ASaveLeavesUnknownSectionsAndCommentsAlone) {
  const std::string before =
      "; profile of bench 2\r\n"
      "[CH1]\r\n"
      "dat=5\r\n"
      "; calibrated 2021\r\n"
      "note=keep me\r\n"
      "\r\n"
      "[MyNotes]\r\n"
      "who=\xC8\xE2\xE0\xED\xEE\xE2\r\n";   // "Иванов"
  WriteFileBytes(saved, before);
  LoadProfile(session, saved);
  SaveProfile(session, saved);
  const std::string after = ReadFileBytes(saved);
  // dat in place, the other keys after the section's last line, ahead of its blank line.
  const std::string head =
      "; profile of bench 2\r\n[CH1]\r\ndat=5\r\n; calibrated 2021\r\nnote=keep me\r\ndiap_max=100.0000\r\n";
  EXPECT_EQ(after.substr(0, head.size()), head);
  // Sections the file lacked follow its last line: `[Grad]` starts with the load's wr_grad_immid
  // write-back, then `[GEN]`, then the channels from `[CH2]` on.
  EXPECT_NE(after.find("read_u_ns=1\r\n\r\n[MyNotes]\r\nwho=\xC8\xE2\xE0\xED\xEE\xE2\r\n"
                       "[Grad]\r\nwr_grad_immid=1\r\nkalib_usr=8\r\nkalib_del=90\r\n[GEN]\r\nCur_ch=0\r\n[CH2]\r\n"),
            std::string::npos);
}

// The load reads sections in file order, and its first write to the file comes after `[Grad]` and
// before the bounds. On a read-only file it throws there: values read so far are taken, later ones
// are not, and the file is left untouched.
TEST_F(ProfileTest, AReadOnlyProfileLoadsUpToTheFirstWriteAndStaysAsItWas) {
  std::string text = NewProfileText();
  text = Replace(text, "[CH1]\ndat=17", "[CH1]\ndat=5");
  text = Replace(text, "del_ref=40", "del_ref=33");
  text = Replace(text, "[Dat_bound9]\nmax=1300.0", "[Dat_bound9]\nmax=1000");
  text = Replace(text, "Cur_ch=0", "Cur_ch=4");
  WriteFileBytes(saved, OnDisk(text));
  test::MakeReadOnly(saved);
  const std::string original = ReadFileBytes(saved);
  // A value that no load would give, so that 1.0 afterwards shows the bounds were never reached.
  session.catalogue.bounds[9].max = 1.0f;

  try {
    LoadProfile(session, saved);
    FAIL() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(error.what(), "Unable to write to " + saved.string());
  }
  EXPECT_EQ(session.channels[0].dat, 5);
  EXPECT_EQ(session.grad.del_ref, 33);
  EXPECT_EQ(session.catalogue.bounds[9].max, 1.0f);   // not reached
  EXPECT_EQ(session.state.CurrentChannel, 0);          // not reached
  EXPECT_EQ(ReadFileBytes(saved), original);
}

// A profile in a folder that does not exist cannot be created. The throw comes before any field of
// the session changes.
TEST_F(ProfileTest, AProfileThatCannotBeCreatedLeavesTheModelAlone) {
  session.channels[0].dat = 3;
  session.grad.del_ref = 12;
  EXPECT_THROW(LoadProfile(session, folder.Path() / "absent" / "recent.prf"), FileError);
  EXPECT_EQ(session.channels[0].dat, 3);
  EXPECT_EQ(session.grad.del_ref, 12);
  if (!test::ReadOnlyFoldersRefuseNewFiles) GTEST_SKIP() << test::NoReadOnlyFolders;
  const fs::path locked = folder.Path() / "locked";
  fs::create_directory(locked);
  test::MakeReadOnly(locked);
  EXPECT_THROW(LoadProfile(session, locked / "recent.prf"), FileError);
  EXPECT_EQ(session.channels[0].dat, 3);
  EXPECT_EQ(session.grad.del_ref, 12);
  // A refused create leaves no partial file behind.
  EXPECT_FALSE(fs::exists(locked / "recent.prf"));
}

// A save replaces a read-only profile and leaves the owner able to write it.
TEST_F(ProfileTest, SavingOverAReadOnlyProfileMakesItWritable) {
  LoadProfile(session, saved);
  test::MakeReadOnly(saved);
  session.channels[2].dat = 9;
  SaveProfile(session, saved);
  EXPECT_NE(ReadFileBytes(saved).find("[CH3]\r\ndat=9\r\n"), std::string::npos);
  EXPECT_TRUE((fs::status(saved).permissions() & fs::perms::owner_write) != fs::perms::none);
}

// A save into a folder that refuses new files throws and creates nothing.
TEST_F(ProfileTest, ARefusedSaveLeavesTheFileAsItWas) {
  if (!test::ReadOnlyFoldersRefuseNewFiles) GTEST_SKIP() << test::NoReadOnlyFolders;
  const fs::path locked = folder.Path() / "locked";
  fs::create_directory(locked);
  test::MakeReadOnly(locked);
  EXPECT_THROW(SaveProfile(session, locked / "new.prf"), FileError);
  EXPECT_FALSE(fs::exists(locked / "new.prf"));
}

}  // namespace
}  // namespace adccal
