// SPDX-License-Identifier: GPL-3.0-or-later
// What the commands of salvora-cli share: errors, the catalogue, JSON text.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/ExePath.h"
#include "app/ProgramCatalogue.h"
#include "cli/Commands.h"

namespace salvora::cli {

// Gives the commands a common way to report errors, find and load the catalogue, install drive
// access and prepare text for JSON. The steps that can fail print their own error line through
// PrintError and return false, so a caller has only to stop. Drive texts are first parsed into
// mappings, which TInstalledDrives then hands to the platform's drive access for as long as the
// object lives.
void PrintError(const std::string& text) { std::fprintf(stderr, "salvora-cli: %s\n", text.c_str()); }

// Mappings are appended, and those parsed before a bad text stay in the vector when this returns
// false.
bool ParseDriveOptions(const std::vector<std::string>& texts, std::vector<TDriveMapping>& mappings) {
  for (const std::string& text : texts) {
    std::string error;
    std::optional<TDriveMapping> mapping = ParseDriveMapping(text, error);
    if (!mapping) {
      PrintError("--drive " + error);
      return false;
    }
    mappings.push_back(std::move(*mapping));
  }
  return true;
}

TInstalledDrives::~TInstalledDrives() {
  // Install sets the flag only after a successful startup, so an object whose Install failed or
  // was not called shuts nothing down.
  if (m_Installed) IORoutinesShutdown();
}

bool TInstalledDrives::Install(const std::vector<TDriveMapping>& mappings) {
  std::string error;
  std::unique_ptr<TDriveAccess> access = NewPlatformDriveAccess(mappings, error);
  if (access == nullptr) {
    PrintError(error);
    return false;
  }
  IORoutinesStartup(std::move(access));
  m_Installed = true;
  return true;
}

std::string CataloguePath(const std::string& given) {
  if (!given.empty()) return given;
  return ProgramCatalogueFiles(GetExeDir() + "Salvora.ini").Load;
}

bool LoadCatalogue(const std::string& path, TDataStorage& storage) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    PrintError("cannot read the catalogue " + path + ": " +
               (std::filesystem::exists(path, ec) ? "not a regular file" : "no such file"));
    return false;
  }
  // Being a regular file does not prove that it can be opened. The trial open finds that out while
  // there is still an error code to print, as LoadFromIni's outcome is not examined here.
  std::ifstream probe(path, std::ios::binary);
  if (!probe) {
    PrintError("cannot read the catalogue " + path + ": " + std::strerror(errno));
    return false;
  }
  probe.close();
  storage.LoadFromIni(path);
  return true;
}

namespace {

// Length of the UTF-8 sequence at text[i], or 0 when it is not valid there.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  if (lead < 0x80) return 1;
  // 0x80 to 0xBF can only continue a sequence, 0xC0 and 0xC1 could only start overlong forms, and
  // 0xF5 upwards would pass U+10FFFF, so these leads give 0.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  else return 0;
  // Must precede the loop, which would otherwise read past the end when the text breaks off inside
  // a sequence.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  // Overlong forms, surrogates and code points above U+10FFFF.
  if (lead == 0xE0 && byte(i + 1) < 0xA0) return 0;
  if (lead == 0xED && byte(i + 1) >= 0xA0) return 0;
  if (lead == 0xF0 && byte(i + 1) < 0x90) return 0;
  if (lead == 0xF4 && byte(i + 1) >= 0x90) return 0;
  return length;
}

}  // namespace

// The choice is made for the whole text: one invalid byte makes every byte count as Latin-1,
// including those that form valid sequences elsewhere in it.
std::string ToUtf8(const std::string& text) {
  bool valid = true;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8Length(text, i);
    if (length == 0) {
      valid = false;
      break;
    }
    i += length;
  }
  if (valid) return text;
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      // Two bytes suffice for 0x80 to 0xFF: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

}  // namespace salvora::cli
