// SPDX-License-Identifier: GPL-3.0-or-later
// A scripted stand-in for the Windows calls: drives, images, VWIN32 answers, and a record of every call.
#include "tests/media/win32/FakeWinApi.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace salvora::win32::test {

namespace {

// Some of the calls below put these into m_LastError when they fail. No call here resets it on
// success, so it tells something only right after a failure.
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorInvalidFunction = 1;

}  // namespace

// The sector number and the upper half of the position enter the sum, so a read from the wrong
// sector or with the high part lost tends to show. Sector 0 begins with 0, sector 1 with (7 + 512)
// % 251 = 17.
std::uint8_t PatternByte(std::uint64_t position) noexcept {
  return static_cast<std::uint8_t>(((position >> 9) * 7 + position + (position >> 32) * 13) % 251);
}

// A handle that was never given out or is closed already gives '\0'.
char TFakeWinApi::LetterOf(TWinHandle handle) const {
  const auto found = m_Handles.find(handle);
  return found == m_Handles.end() ? '\0' : found->second.Letter;
}

// Picks the opens whose path has the form \\.\C:, six characters with the letter at index 4.
// Access and flags must match exactly, so opens made for other purposes stay out. Failed attempts
// count too, since Opens records them.
std::vector<char> TFakeWinApi::ReadHandleOpens() const {
  std::vector<char> letters;
  for (const TOpenCall& open : Opens) {
    if (open.Path.size() == 6 && open.Path.rfind("\\\\.\\", 0) == 0 && open.Access == kGenericRead &&
        open.Flags == kFileFlagWriteThrough) {
      letters.push_back(open.Path[4]);
    }
  }
  return letters;
}

// A control call knows only its handle, so the letter is found through the open that returned it.
// Handles are numbered upwards and not reused, so this works after a close as well. The break
// keeps one query from being counted twice.
int TFakeWinApi::GeometryQueries(char letter) const {
  int count = 0;
  for (const TIoctlCall& call : Ioctls) {
    if (call.Code != kIoctlDiskGetDriveGeometry) continue;
    for (const TOpenCall& open : Opens) {
      if (open.Handle == call.Handle && open.Path.size() == 6 && open.Path[4] == letter) {
        ++count;
        break;
      }
    }
  }
  return count;
}

// Finds only the exact addresses that BufferAddress gave out; an address inside a buffer gives
// null.
void* TFakeWinApi::Resolve(std::uint32_t address) const {
  const auto found = m_Buffers.find(address);
  return found == m_Buffers.end() ? nullptr : found->second;
}

bool TFakeWinApi::GetVersionExA(TOsVersionInfo& info) {
  info = VersionAnswers ? Version : TOsVersionInfo{};
  return VersionAnswers;
}

// Tries the VWIN32 device, then the scripted files, then a drive path. Each attempt is recorded, a
// failed one with kInvalidHandleValue as its handle.
TWinHandle TFakeWinApi::CreateFileA(const std::string& path, std::uint32_t access, std::uint32_t shareMode,
                                    std::uint32_t creationDisposition, std::uint32_t flags) {
  TOpenCall call{path, access, shareMode, creationDisposition, flags, kInvalidHandleValue};
  THandleState state;
  bool opens = false;
  if (path == "\\\\.\\vwin32") {
    opens = Vwin32Opens;
    state.Vwin32 = true;
  } else if (Files.count(path) != 0) {
    opens = true;
    state.File = path;
  } else if (path.size() == 6 && path.rfind("\\\\.\\", 0) == 0 && path[5] == ':') {
    const auto drive = Drives.find(path[4]);
    opens = drive != Drives.end() && drive->second.Opens;
    state.Letter = path[4];
  }
  if (opens) {
    call.Handle = m_NextHandle++;
    m_Handles[call.Handle] = state;
  } else {
    m_LastError = kErrorFileNotFound;
  }
  Opens.push_back(call);
  return call.Handle;
}

bool TFakeWinApi::DeviceIoControl(TWinHandle handle, std::uint32_t controlCode, const void* input,
                                  std::uint32_t inputSize, void* output, std::uint32_t outputSize,
                                  std::uint32_t& bytesReturned) {
  TIoctlCall call;
  call.Handle = handle;
  call.Code = controlCode;
  call.OutputSize = outputSize;
  if (input != nullptr) {
    const auto* bytes = static_cast<const std::uint8_t*>(input);
    // Copied at the time of the call, because the caller may reuse its buffer before a test looks
    // at the record.
    call.Input.assign(bytes, bytes + inputSize);
  }
  bytesReturned = 0;
  const auto state = m_Handles.find(handle);
  if (state == m_Handles.end()) {
    m_LastError = kErrorInvalidHandle;
    Ioctls.push_back(call);
    return false;
  }

  bool ok = false;
  if (state->second.Vwin32) {
    // The VWIN32 device: one register block in and out.
    if (inputSize == kDiocRegistersBytes && outputSize == kDiocRegistersBytes && input != nullptr && output != nullptr) {
      // The answer is worked out on a copy and written to the output only on success. A DOS error
      // reported through the carry flag still counts as success here, so its registers do reach
      // the caller.
      TDiocRegisters registers = UnpackRegisters(static_cast<const std::uint8_t*>(input));
      ok = Vwin32Request(controlCode, registers, call);
      if (ok) {
        const TDiocRegistersBlock block = PackRegisters(registers);
        std::memcpy(output, block.data(), block.size());
        bytesReturned = kDiocRegistersBytes;
      }
    }
    if (!ok) m_LastError = kErrorInvalidFunction;
    Ioctls.push_back(call);
    return ok;
  }

  if (!state->second.File.empty()) {
    m_LastError = kErrorInvalidFunction;  // a file answers no disk control
    Ioctls.push_back(call);
    return false;
  }
  const TFakeDrive& drive = Drives[state->second.Letter];
  if (controlCode == kIoctlDiskGetDriveGeometry && drive.Geometry && outputSize >= kDiskGeometryBytes) {
    const TDiskGeometryBlock block = PackDiskGeometry(*drive.Geometry);
    std::memcpy(output, block.data(), block.size());
    bytesReturned = kDiskGeometryBytes;
    ok = true;
  } else if (controlCode == kIoctlDiskGetLengthInfo && drive.Length && outputSize >= kLengthInfoBytes) {
    Put64(static_cast<std::uint8_t*>(output), 0, *drive.Length);
    bytesReturned = kLengthInfoBytes;
    ok = true;
  } else if (controlCode == kIoctlDiskIsWritable) {
    ok = !drive.WritableError.has_value();
    if (!ok) m_LastError = *drive.WritableError;
  }
  // The writable query has set its own scripted error already, which must not be overwritten here.
  if (!ok && controlCode != kIoctlDiskIsWritable) {
    m_LastError = controlCode == kIoctlDiskGetDriveGeometry ? drive.GeometryError : kErrorInvalidFunction;
  }
  Ioctls.push_back(call);
  return ok;
}

// There are two ways to fail. Returning false makes the control call itself fail; returning true
// with the carry flag set means that the call went through and DOS reports an error in EAX. The
// packet is recorded before it is answered, so tests see it as it was sent.
bool TFakeWinApi::Vwin32Request(std::uint32_t controlCode, TDiocRegisters& registers, TIoctlCall& call) {
  if (!Vwin32Answers) return false;
  if (controlCode == kVwin32DiocDosInt25 || controlCode == kVwin32DiocDosDriveInfo) {
    const auto* packet = static_cast<const std::uint8_t*>(Resolve(registers.reg_EBX));
    if (packet == nullptr) return false;
    call.Packet.assign(packet, packet + kDiskIoBytes);
    const TDiskIo io = UnpackDiskIo(packet);
    auto* dest = static_cast<std::uint8_t*>(Resolve(io.Buffer));
    if (Vwin32ReadCarry || dest == nullptr) {
      registers.reg_Flags |= kCarryFlag;
      registers.reg_EAX = 0x0002;  // drive not ready
      return true;
    }
    // Widened to 64 bits before multiplying: sector 8388608 of 512 bytes starts at 2^32, which
    // would wrap to 0 in 32 bits.
    const std::uint64_t first = std::uint64_t{io.StartSector} * Vwin32SectorBytes;
    for (std::uint64_t k = 0; k < std::uint64_t{io.Sectors} * Vwin32SectorBytes; ++k) dest[k] = PatternByte(first + k);
    registers.reg_Flags &= ~kCarryFlag;
    return true;
  }
  if (controlCode == kVwin32DiocDosIoctl) {
    auto* block = static_cast<std::uint8_t*>(Resolve(registers.reg_EDX));
    if (block == nullptr) return false;
    call.Packet.assign(block, block + kDeviceParamsBytes);
    // The caller's first byte chooses the answer: 1 asks for the parameters of the medium, any
    // other value for the defaults.
    const std::optional<TDeviceParams>& answer = block[0] == 1 ? MediumParams : DefaultParams;
    if (!answer) {
      registers.reg_Flags |= kCarryFlag;  // left set: the call failed
      registers.reg_EAX = 0x000F;         // invalid drive
      return true;
    }
    TDeviceParams params = *answer;
    // The block is replaced as a whole, so the caller's own first byte is put back into it.
    params.SpecialFunctions = block[0];
    const TDeviceParamsBlock filled = PackDeviceParams(params);
    std::memcpy(block, filled.data(), filled.size());
    registers.reg_Flags &= ~kCarryFlag;
    return true;
  }
  return false;
}

std::uint32_t TFakeWinApi::GetDriveTypeA(const std::string& root) {
  DriveTypeQueries.push_back(root);
  const auto drive = root.empty() ? Drives.end() : Drives.find(root[0]);
  return drive == Drives.end() ? kDriveNoRootDir : drive->second.DriveType;
}

// Records the move even when it is refused. Only moves from the beginning are accepted, and not on
// the VWIN32 handle.
std::uint32_t TFakeWinApi::SetFilePointer(TWinHandle handle, std::int32_t low, std::int32_t* high,
                                          std::uint32_t moveMethod) {
  TSeekCall call{handle, low, high != nullptr ? *high : 0, moveMethod};
  Seeks.push_back(call);
  const auto state = m_Handles.find(handle);
  if (state == m_Handles.end() || state->second.Vwin32 || moveMethod != kFileBegin) {
    m_LastError = kErrorInvalidHandle;
    return kInvalidSetFilePointer;
  }
  // Both halves become unsigned before they are widened; a negative low part would otherwise
  // spread ones over the high half. High 1 and low 0x80000000 give 0x180000000.
  const std::uint64_t position = (std::uint64_t{static_cast<std::uint32_t>(call.High)} << 32) |
                                 std::uint64_t{static_cast<std::uint32_t>(low)};
  state->second.Position = position;
  return static_cast<std::uint32_t>(low);
}

bool TFakeWinApi::ReadFile(TWinHandle handle, void* buffer, std::uint32_t size, std::uint32_t& bytesRead) {
  // Taken before this read is recorded, so key 0 in ShortReads means the first read. Refused reads
  // are counted as well.
  const std::size_t index = Reads.size();
  bytesRead = 0;
  const auto state = m_Handles.find(handle);
  Reads.push_back({handle, size, state == m_Handles.end() ? 0 : state->second.Position});
  if (state == m_Handles.end() || state->second.Vwin32) {
    m_LastError = kErrorInvalidHandle;
    return false;
  }
  const std::uint64_t imageBytes =
      state->second.File.empty() ? Drives[state->second.Letter].ImageBytes : Files[state->second.File];
  const std::uint64_t position = state->second.Position;
  // Compared first because the unsigned difference would wrap past the end. With 1000 bytes,
  // position 900 and size 512, 100 bytes are read; at the end the read succeeds with 0 bytes.
  std::uint64_t available = imageBytes > position ? imageBytes - position : 0;
  available = std::min<std::uint64_t>(available, size);
  const auto cut = ShortReads.find(index);
  if (cut != ShortReads.end()) available = std::min<std::uint64_t>(available, cut->second);
  auto* dest = static_cast<std::uint8_t*>(buffer);
  for (std::uint64_t k = 0; k < available; ++k) dest[k] = PatternByte(position + k);
  bytesRead = static_cast<std::uint32_t>(available);
  // Moves on by the bytes delivered, not those asked for, so the next read continues after a short
  // one without a seek.
  state->second.Position += available;
  return true;
}

// Once erased, the handle is unknown to the other calls.
void TFakeWinApi::CloseHandle(TWinHandle handle) {
  Closed.push_back(handle);
  m_Handles.erase(handle);
}

// A drive handle has a size only where the script gives VolumeFileSize; a scripted file always has
// one. Otherwise the call fails with size 0.
bool TFakeWinApi::GetFileSizeEx(TWinHandle handle, std::uint64_t& size) {
  const auto state = m_Handles.find(handle);
  size = 0;
  if (state != m_Handles.end() && state->second.File.empty() && !state->second.Vwin32) {
    const std::optional<std::uint64_t>& volumeSize = Drives[state->second.Letter].VolumeFileSize;
    if (volumeSize) {
      size = *volumeSize;
      return true;
    }
  }
  if (state == m_Handles.end() || state->second.File.empty()) {
    m_LastError = kErrorInvalidFunction;
    return false;
  }
  size = Files[state->second.File];
  return true;
}

void TFakeWinApi::MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t type) {
  Messages.push_back({text, caption, type});
}

// Gives a buffer a made-up 32-bit address, since a real pointer may not fit the register and
// packet fields. The same pointer gets the same address again, and new ones lie 0x10000 apart.
std::uint32_t TFakeWinApi::BufferAddress(void* buffer) {
  for (const auto& [address, pointer] : m_Buffers) {
    if (pointer == buffer) return address;
  }
  const std::uint32_t address = m_NextAddress;
  m_NextAddress += 0x10000;
  m_Buffers[address] = buffer;
  return address;
}

bool TFakeWinApi::GetVolumeInformationA(const std::string& root, std::string& label, std::uint32_t& serialNumber,
                                        std::uint32_t& fileSystemFlags) {
  // Noted before anything can fail, so tests can see which error mode the caller had set for this
  // query.
  ErrorModesSeen.push_back(m_ErrorMode);
  const auto drive = root.empty() ? Drives.end() : Drives.find(root[0]);
  if (drive == Drives.end() || !drive->second.VolumeAnswers) {
    label.clear();
    serialNumber = 0;
    fileSystemFlags = 0;
    return false;
  }
  label = drive->second.Label;
  serialNumber = drive->second.SerialNumber;
  fileSystemFlags = drive->second.FileSystemFlags;
  return true;
}

bool TFakeWinApi::GetDiskFreeSpaceExA(const std::string& root, std::uint64_t& freeToCaller,
                                      std::uint64_t& totalBytes) {
  ErrorModesSeen.push_back(m_ErrorMode);
  const auto drive = root.empty() ? Drives.end() : Drives.find(root[0]);
  // The scripted file system size goes first, then the drive's length. With neither, the call
  // fails and leaves both outputs untouched.
  const std::optional<std::uint64_t> total =
      drive == Drives.end() ? std::nullopt
                            : drive->second.FileSystemBytes ? drive->second.FileSystemBytes : drive->second.Length;
  if (!total) return false;
  totalBytes = *total;
  freeToCaller = totalBytes / 2;
  return true;
}

bool TFakeWinApi::GetNumberFormatA(std::int64_t value, std::string& text) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  std::size_t start = 0;
  if (!digits.empty() && digits[0] == '-') {
    grouped.push_back('-');
    start = 1;
  }
  for (std::size_t k = start; k < digits.size(); ++k) {
    // A separator goes in where a multiple of three digits is left: 1234567 gets one before 2 and
    // one before 5. The test against start keeps it from leading, so -123456 does not become
    // "-,123,456".
    if (k > start && (digits.size() - k) % 3 == 0) grouped.append(ThousandsSeparator);
    grouped.push_back(digits[k]);
  }
  text.swap(grouped);
  return true;
}

// Returns the former mode, as Windows does, so a caller can restore it.
std::uint32_t TFakeWinApi::SetErrorMode(std::uint32_t mode) { return std::exchange(m_ErrorMode, mode); }

}  // namespace salvora::win32::test
