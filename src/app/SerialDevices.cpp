/*
 * Helpers for naming and identifying serial devices. Devices are matched to their by-id links by
 * resolving both to canonical paths, vendor and product ids are formatted as hex, and VID, PID and
 * serial number are read from a chain of Windows-style instance ids. Port names are ordered
 * naturally, with digit runs compared as numbers.
 */
#include "app/SerialDevices.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <system_error>

namespace adccal {

namespace {

// The by-id links by the device each points at.
std::map<std::filesystem::path, std::filesystem::path> StableNames(const std::filesystem::path& folder) {
  std::map<std::filesystem::path, std::filesystem::path> names;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  // A missing folder gives an empty map, so no device gets a stable name.
  if (error) return names;
  for (const auto& entry : entries) {
    const auto target = std::filesystem::canonical(entry.path(), error);
    // A link that cannot be resolved is skipped.
    if (error) continue;
    auto& name = names[target];
    // Two links to one device (if00 and a by-path name put there): the first in order wins.
    if (name.empty() || entry.path() < name) name = entry.path();
  }
  return names;
}

}  // namespace

std::string SerialDevice::VidPid() const {
  // Both ids must be known; vendor 0x1a2b and product 0x3c give "1a2b:003c".
  if (vendorId < 0 || productId < 0) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", vendorId & 0xffff, productId & 0xffff);
  return text;
}

void AddStableNames(std::vector<SerialDevice>& devices, const std::filesystem::path& byIdFolder) {
  const auto stable = StableNames(byIdFolder);
  for (SerialDevice& device : devices) {
    std::error_code error;
    // The device's own path is resolved too, so it matches the link even when the location is
    // itself a symlink; a device whose path cannot be resolved keeps no by-id name.
    const auto real = std::filesystem::canonical(device.systemLocation, error);
    if (!error)
      if (const auto found = stable.find(real); found != stable.end()) device.byIdPath = found->second.string();
  }
}

namespace {

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

// The four hex digits after `key` ("VID_"), or -1.
int HexAfter(std::string_view id, std::string_view key) {
  const std::size_t at = id.find(key);
  if (at == std::string_view::npos || id.size() < at + key.size() + 4) return -1;
  int value = 0;
  for (const char c : id.substr(at + key.size(), 4)) {
    // Only uppercase hex is accepted, which holds because the id was uppercased; "VID_12G4" gives
    // -1.
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

UsbIdentity UsbIdentityOf(const std::vector<std::string>& chain) {
  UsbIdentity identity;
  for (const std::string& original : chain) {
    const std::string id = Upper(original);
    // Only the first id holding both VID_ and PID_ sets the ids. Later ids are still searched for
    // a serial number.
    if (identity.vendorId < 0) {
      const int vendor = HexAfter(id, "VID_"), product = HexAfter(id, "PID_");
      if (vendor >= 0 && product >= 0) identity.vendorId = vendor, identity.productId = product;
    }
    // USB\<hardware>\<instance>; one function of a composite device (&MI_) has its
    // device above it.
    const auto parts = Split(original, '\\');
    if (parts.size() != 3 || Upper(parts[0]) != "USB" || Upper(parts[1]).find("&MI_") != std::string::npos)
      continue;
    if (parts[2].find('&') == std::string_view::npos && !parts[2].empty()) identity.serialNumber = parts[2];
    break;
  }
  return identity;
}

bool PortNameBefore(std::string_view a, std::string_view b) {
  // Runs of digits compare as numbers, everything else character by character; names equal
  // so (COM2, COM02) in the order of their characters.
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const auto digits = [&](std::string_view text, std::size_t& at) {
    const std::size_t from = at;
    while (at < text.size() && isDigit(text[at])) ++at;
    std::string_view run = text.substr(from, at - from);
    while (run.size() > 1 && run.front() == '0') run.remove_prefix(1);
    return run;
  };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      const std::string_view x = digits(a, i), y = digits(b, j);
      // With leading zeros stripped, a longer digit run is the larger number: COM10 sorts after
      // COM9 because "10" has two digits.
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i, ++j;
    }
  }
  // When one name runs out first, it is the shorter and comes first: COM before COM1.
  if ((i < a.size()) != (j < b.size())) return j < b.size();
  // Equal so far, as COM2 and COM02 are: plain comparison puts COM02 first, since '0' is below
  // '2'.
  return a < b;
}

}  // namespace adccal
