#include "base/IniFile.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/Cp1251.h"
#include "base/FileError.h"
#include "base/Platform.h"

namespace adccal {

namespace {

constexpr std::size_t MaxStringValue = 1023;
constexpr std::string_view Blanks = " \t";

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(Blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(Blanks);
  return text.substr(first, last - first + 1);
}

// Names compare without regard to case, Latin and Cyrillic (code page 1251) alike.
std::string Fold(std::string_view cp1251) {
  std::string folded(cp1251);
  for (char& c : folded) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') c = static_cast<char>(byte + 32);
    else if (byte >= 0xC0 && byte <= 0xDF) c = static_cast<char>(byte + 32);
    else if (byte == 0xA8) c = static_cast<char>(0xB8);   // Ё
  }
  return folded;
}

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// A name the program asks for (UTF-8) as the index and the lines' keys hold it: trimmed, in
// code page 1251, folded. Every lookup pays for it, and the program's names are ASCII and
// nearly all already lower case and untrimmed: those are their own folded form, and are
// given back as they are. Others are folded into storage.
std::string_view FoldedName(std::string_view utf8, std::string& storage) {
  bool folded = true;
  for (char c : utf8) {
    if (c >= 'a' && c <= 'z') continue;
    if (static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z') || c == ' ' || c == '\t') {
      folded = false;
      break;
    }
  }
  if (folded) return utf8;
  if (!IsAscii(utf8)) {
    storage = Fold(Trim(Utf8ToCp1251(utf8)));
    return storage;
  }
  storage = Trim(utf8);
  for (char& c : storage)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return storage;
}

}  // namespace

struct IniFile::Content {
  struct Line {
    std::string text;       // raw code page 1251 bytes, without the line end
    std::string_view end;   // "\r\n", "\n", or "" for a last line without one (literals)
    std::string key;        // folded key name; empty for headers, comments and other lines
  };
  struct Section {
    std::vector<Line> lines;   // lines[0] is the header
    // A profile is read in the order it was written: the next key asked for is most often
    // on the line after the last one found. That line is only the answer when no key comes
    // twice in the section (the first of duplicates counts); whether one does is found out
    // once, when first needed. Writes keep it: a key is added only when it is not there.
    mutable std::size_t next = 1;
    mutable signed char distinctKeys = -1;   // -1: not known yet
  };

  FileStamp stamp;
  std::string_view lineEnd = "\r\n";   // what new lines get: the file's own, CRLF for a new file
  std::vector<Line> preamble;          // lines before the first section
  std::vector<Section> sections;
  std::unordered_map<std::string, std::size_t> sectionIndex;   // folded name -> first section
  // The section last looked up by its UTF-8 name: a profile is read key by key, section by
  // section, and folding the same name for every key was most of a lookup's time.
  std::optional<std::string> lastName;
  std::optional<std::size_t> lastSection;

  void Parse(std::string_view bytes);
  std::string Serialize() const;
  // The sections and keys the program names by their UTF-8 names.
  Section* Find(std::string_view section);
  static std::size_t KeyIndex(const Section& section, std::string_view foldedKey);   // 0: none
  static bool KeysDistinct(const Section& section);
  const Line* Lookup(std::string_view section, std::string_view key);   // null: not there
  void Set(std::string_view section, std::string_view cp1251Key, std::string_view cp1251Value);
  bool Remove(std::string_view section, std::string_view cp1251Key);   // false: not there

private:
  void AddSection(Line header, std::string_view name);
  void TerminateLastLine();
};

namespace {

// "[name]" opens a section; the name ends at the first ']' (or the line's end).
bool IsHeader(std::string_view trimmed, std::string_view& name) {
  if (trimmed.empty() || trimmed.front() != '[') return false;
  trimmed.remove_prefix(1);
  name = Trim(trimmed.substr(0, trimmed.find(']')));
  return true;
}

std::string KeyOf(std::string_view trimmed) {
  if (trimmed.empty() || trimmed.front() == ';') return {};
  const auto equals = trimmed.find('=');
  if (equals == std::string_view::npos) return {};
  return Fold(Trim(trimmed.substr(0, equals)));
}

std::string_view ValueOf(std::string_view line) {
  return Trim(line.substr(line.find('=') + 1));
}

}  // namespace

void IniFile::Content::Parse(std::string_view bytes) {
  bool lineEndSeen = false;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto newline = bytes.find('\n', pos);
    Line line;
    if (newline == std::string_view::npos) {
      line.text = std::string(bytes.substr(pos));
      pos = bytes.size();
    } else {
      line.text = std::string(bytes.substr(pos, newline - pos));
      line.end = "\n";
      if (!line.text.empty() && line.text.back() == '\r') {
        line.text.pop_back();
        line.end = "\r\n";
      }
      if (!lineEndSeen) {
        lineEnd = line.end;
        lineEndSeen = true;
      }
      pos = newline + 1;
    }
    const auto trimmed = Trim(line.text);
    std::string_view name;
    if (IsHeader(trimmed, name)) {
      const std::string folded = Fold(name);
      AddSection(std::move(line), folded);
    } else {
      line.key = KeyOf(trimmed);
      (sections.empty() ? preamble : sections.back().lines).push_back(std::move(line));
    }
  }
}

void IniFile::Content::AddSection(Line header, std::string_view foldedName) {
  lastName.reset();   // a name that found nothing may find this one
  sectionIndex.try_emplace(std::string(foldedName), sections.size());
  // Not Section{{header}}: an initializer list would copy the line.
  sections.emplace_back().lines.push_back(std::move(header));
}

std::string IniFile::Content::Serialize() const {
  std::string bytes;
  auto append = [&bytes](const Line& line) {
    bytes += line.text;
    bytes += line.end;
  };
  for (const auto& line : preamble) append(line);
  for (const auto& section : sections)
    for (const auto& line : section.lines) append(line);
  return bytes;
}

IniFile::Content::Section* IniFile::Content::Find(std::string_view section) {
  if (lastName != section) {
    std::string storage;
    const auto found = sectionIndex.find(std::string(FoldedName(section, storage)));
    lastSection = found == sectionIndex.end() ? std::nullopt : std::optional(found->second);
    lastName = std::string(section);
  }
  return lastSection ? &sections[*lastSection] : nullptr;
}

const IniFile::Content::Line* IniFile::Content::Lookup(std::string_view section, std::string_view key) {
  const Section* found = Find(section);
  if (!found) return nullptr;
  std::string storage;
  const std::size_t at = KeyIndex(*found, FoldedName(key, storage));
  return at ? &found->lines[at] : nullptr;
}

std::size_t IniFile::Content::KeyIndex(const Section& section, std::string_view foldedKey) {
  if (foldedKey.empty()) return 0;
  const std::vector<Line>& lines = section.lines;
  const std::size_t next = section.next;
  if (next < lines.size() && lines[next].key == foldedKey && KeysDistinct(section)) {
    section.next = next + 1;
    return next;
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].key == foldedKey) {
      section.next = i + 1;
      return i;
    }
  }
  return 0;
}

bool IniFile::Content::KeysDistinct(const Section& section) {
  if (section.distinctKeys < 0) {
    std::vector<std::string_view> keys;
    keys.reserve(section.lines.size());
    for (std::size_t i = 1; i < section.lines.size(); ++i)
      if (!section.lines[i].key.empty()) keys.push_back(section.lines[i].key);
    std::sort(keys.begin(), keys.end());
    section.distinctKeys = std::adjacent_find(keys.begin(), keys.end()) == keys.end() ? 1 : 0;
  }
  return section.distinctKeys == 1;
}

void IniFile::Content::TerminateLastLine() {
  Line* last = nullptr;
  if (!sections.empty()) last = &sections.back().lines.back();
  else if (!preamble.empty()) last = &preamble.back();
  if (last && last->end.empty()) last->end = lineEnd;
}

void IniFile::Content::Set(std::string_view utf8Section, std::string_view cp1251Key,
                           std::string_view cp1251Value) {
  const std::string_view key = Trim(cp1251Key);
  std::string text;
  text.reserve(key.size() + 1 + cp1251Value.size());
  text.append(key).append(1, '=').append(cp1251Value);
  std::string foldedKey = Fold(key);

  Section* section = Find(utf8Section);
  if (!section) {
    TerminateLastLine();
    const std::string name(Trim(Utf8ToCp1251(utf8Section)));
    AddSection(Line{"[" + name + "]", lineEnd, {}}, Fold(name));
    sections.back().lines.push_back(Line{std::move(text), lineEnd, std::move(foldedKey)});
    return;
  }
  if (const std::size_t at = KeyIndex(*section, foldedKey)) {
    section->lines[at].text = std::move(text);   // the key's spelling as given; its line end stays
    return;
  }
  // A new key goes after the section's last non-blank line, ahead of the blank lines that
  // usually separate it from the next section.
  std::size_t after = section->lines.size() - 1;
  while (after > 0 && Trim(section->lines[after].text).empty()) --after;
  if (section->lines[after].end.empty()) section->lines[after].end = lineEnd;
  section->lines.insert(section->lines.begin() + static_cast<std::ptrdiff_t>(after) + 1,
                        Line{std::move(text), lineEnd, std::move(foldedKey)});
}

bool IniFile::Content::Remove(std::string_view utf8Section, std::string_view cp1251Key) {
  Section* section = Find(utf8Section);
  const std::string foldedKey = Fold(Trim(cp1251Key));
  if (!section || foldedKey.empty()) return false;
  const auto before = section->lines.size();
  // A header line has no key, so only key lines can match.
  std::erase_if(section->lines, [&foldedKey](const Line& line) { return line.key == foldedKey; });
  return section->lines.size() != before;
}

namespace {

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<std::int64_t> ParseDigits(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = value * base + digit;
    if (value > 0xFFFFFFFFLL) return std::nullopt;
  }
  return value;
}

// Decimal within the 32-bit range; hex up to eight digits, taken as the 32-bit pattern
// (so 0xFFFFFFFF is -1).
std::optional<std::int32_t> ParseInteger(std::string_view text, bool allowDollarHex) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (allowDollarHex && !text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  const auto magnitude = ParseDigits(text, base);
  if (!magnitude) return std::nullopt;
  if (base == 16) {
    const auto bits = static_cast<std::uint32_t>(*magnitude);
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
  }
  const std::int64_t value = negative ? -*magnitude : *magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {}
IniFile::~IniFile() = default;
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;

IniFile IniFile::InMemory(std::string bytes) {
  IniFile file{std::filesystem::path()};
  file.inMemory_ = true;
  file.memory_ = std::move(bytes);
  return file;
}

bool IniFile::Exists() const { return inMemory_ || StampOf(path_).exists; }

std::string IniFile::Contents() const { return Current().Serialize(); }

IniFile::Content& IniFile::Current() const {
  // Inside a batch the object's copy is ahead of the disk and is the truth.
  if (content_ && batchDepth_ > 0) return *content_;
  if (inMemory_) {
    if (!content_) {
      content_ = std::make_unique<Content>();
      content_->Parse(memory_);
    }
    return *content_;
  }
  const FileStamp stamp = StampOf(path_);
  if (!content_ || !(content_->stamp == stamp)) {
    auto fresh = std::make_unique<Content>();
    fresh->stamp = stamp;
    if (stamp.exists) fresh->Parse(ReadBytes(path_));
    content_ = std::move(fresh);
  }
  return *content_;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  const auto* line = Current().Lookup(section, key);
  if (!line) return std::string(defaultValue);
  return Cp1251ToUtf8(ValueOf(line->text).substr(0, MaxStringValue));
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t defaultValue, bool allowDollarHex) const {
  const auto* line = Current().Lookup(section, key);
  if (!line) return defaultValue;
  return ParseInteger(ValueOf(line->text), allowDollarHex).value_or(defaultValue);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  Current().Set(section, Utf8ToCp1251(key), Utf8ToCp1251(value));
  if (batchDepth_ == 0) Store();
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  if (!Current().Remove(section, Utf8ToCp1251(key))) return;
  if (batchDepth_ == 0) Store();
}

void IniFile::Store() {
  if (inMemory_) {
    // The parsed copy is the file; its bytes are made only when a batch could drop back
    // to them (a load writes keys one by one, and each write made the whole text again).
    memoryBehind_ = true;
    return;
  }
  if (!ReplaceFileContents(path_, content_->Serialize())) {
    content_.reset();   // the copy holds what the disk refused; read the disk again
    throw FileError("Unable to write to " + PathToUtf8(path_));
  }
  content_->stamp = StampOf(path_);
}

IniFile::WriteBatch::WriteBatch(IniFile& file) : file_(file) {
  file_.Current();
  if (file_.batchDepth_ == 0 && file_.memoryBehind_) {
    file_.memory_ = file_.content_->Serialize();
    file_.memoryBehind_ = false;
  }
  ++file_.batchDepth_;
}

IniFile::WriteBatch::~WriteBatch() {
  if (!open_) return;
  if (--file_.batchDepth_ == 0) file_.content_.reset();   // dropped: forget the writes
}

void IniFile::WriteBatch::Commit() {
  if (!open_) return;
  open_ = false;
  if (--file_.batchDepth_ > 0) return;   // the outermost batch stores
  file_.Store();
}

}  // namespace adccal
