// SPDX-License-Identifier: GPL-3.0-or-later
#include "listing/process/ProcessFileSystemReader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "app/Utils.h"
#include "listing/ListingWire.h"

// Runs a listing program as a child process and acts as both its disk and its judge. List() joins
// the two by one socket pair, then loops: it takes whole frames out of the frame reader, answers
// sector requests from the caller's source, gathers volumes and files, and otherwise waits in
// short polls so that progress and silence are looked at. A listing counts only once the Done
// frame has arrived and the child has exited with 0; failures before that empty it. The child's
// process and both socket ends belong to local objects, so returns and exceptions alike release
// them.
extern char** environ;

namespace salvora {

// listing/none defines the same function returning null, so a program links just one of the two.
std::unique_ptr<TFileSystemReader> NewFileSystemReader() { return std::make_unique<TProcessFileSystemReader>(); }

namespace {

using TClock = std::chrono::steady_clock;
// Also the longest stretch List() normally sleeps in poll, so a stop is noticed about this soon
// while the helper is quiet.
constexpr std::chrono::milliseconds kTick{100};  // how often progress and Stop are looked at
// The most a reply may hold: beyond, the helper is taken to run wild.
constexpr std::size_t kMaxFiles = std::size_t{4} << 20;
// Counts the bytes received in one List(), sector requests and progress frames included, not just
// the names.
constexpr std::uint64_t kMaxReplyBytes = std::uint64_t{1} << 30;

// The regular-file test matters because X_OK also holds for a folder that may be searched.
bool IsProgram(const std::string& path) {
  struct stat info{};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

/// One end of the helper's socket, closed with it.
class TDescriptor {
 public:
  explicit TDescriptor(int fd = -1) noexcept : m_Fd(fd) {}
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  ~TDescriptor() { Reset(); }
  // Closes the descriptor held before taking over `fd`; -1 stands for none, so a second Reset() or
  // the destructor after it closes nothing twice.
  void Reset(int fd = -1) noexcept {
    if (m_Fd >= 0) ::close(m_Fd);
    m_Fd = fd;
  }
  [[nodiscard]] int Get() const noexcept { return m_Fd; }

 private:
  int m_Fd;
};

/// The helper's process: ended, with its whole group, when this goes.
class THelperProcess {
 public:
  THelperProcess() = default;
  THelperProcess(const THelperProcess&) = delete;
  THelperProcess& operator=(const THelperProcess&) = delete;
  ~THelperProcess() { End(); }

  /// Starts `program` with `args`, its standard input and output `fd`, its
  /// standard error nowhere, in a process group of its own. The system's
  /// reason when it cannot.
  std::string Start(const std::string& program, const std::vector<std::string>& args, int fd) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The actions run in the order they are added: both copies must exist before everything from 3
    // up is closed, which takes the original `fd` along. The copies made by dup2 do not inherit
    // close-on-exec, so they survive into the helper.
    posix_spawn_file_actions_adddup2(&actions, fd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // No other descriptor of this process reaches the helper (it closes any again itself).
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Group 0 means a new group numbered like the child's own pid, which is what lets End() signal
    // the whole group through -m_Pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    // The helper starts with the signals a fresh program has.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // The group, mask and default signals set above take effect only through these flags; without
    // them the helper would inherit this process's group, blocked signals and ignored signals.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The pointers lead into `program` and `args`, which outlive the call; the list must end with
    // a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // posix_spawn returns the error number itself, so errno is not consulted.
    const int error = posix_spawn(&m_Pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The pid is unspecified after a failed start; -1 keeps End() and Reap() from acting on it.
    if (error != 0) {
      m_Pid = -1;
      return std::strerror(error);
    }
    return {};
  }

  /// Ends the helper and its group at once and waits for it.
  void End() noexcept {
    // This guard is essential: with m_Pid at -1 the calls below would signal process 1 and then
    // every process this user may signal, and with 0 this program's own group.
    if (m_Pid <= 0) return;
    ::kill(-m_Pid, SIGKILL);
    ::kill(m_Pid, SIGKILL);
    Reap();
  }

  /// Waits for the helper's exit (after its end of the socket closed) and
  /// says how it ended ("was ended by signal 11 (Segmentation fault)"):
  /// empty when it exited with 0.
  std::string Reap() noexcept {
    // A repeated call gives the ending remembered from the first, since a child can be waited for
    // only once.
    if (m_Pid <= 0) return m_Ending;
    int status = 0;
    pid_t done = -1;
    do {
      done = ::waitpid(m_Pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    // Once reaped, the number may go to another process, so it is forgotten here and the
    // destructor's End() does nothing.
    m_Pid = -1;
    if (done < 0) return m_Ending = "could not be waited for";
    if (WIFSIGNALED(status)) {
      const int signal = WTERMSIG(status);
      if (signal == SIGXCPU) return m_Ending = "used up its CPU time";
      return m_Ending = std::string("was ended by signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      return m_Ending = "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    return m_Ending = {};
  }

 private:
  pid_t m_Pid = -1;
  std::string m_Ending;
};

bool SendAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a helper that has
    // gone into an error return instead of a SIGPIPE that could end this program.
    const ssize_t put = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

std::string HelperPath() {
  const std::string folder = GetExeDir();
  if (folder.empty()) return {};
  // The folder must end with its slash: from "/opt/s/" the candidates are "/opt/s/salvora-listing"
  // and "/opt/s/../libexec/salvora/salvora-listing", tried in that order.
  for (const std::string& candidate : {folder + "salvora-listing", folder + "../libexec/salvora/salvora-listing"}) {
    if (IsProgram(candidate)) return candidate;
  }
  return {};
}

TProcessFileSystemReader::TProcessFileSystemReader(std::string helper) : m_Helper(std::move(helper)) {}

bool TProcessFileSystemReader::List(TSectorSource& source, const TDriveGeometry& geometry, TFileListing& listing,
                                    std::string& why) {
  listing = TFileListing{};
  why.clear();
  SetFailed(false);
  // Drops whatever was gathered and marks the reader as failed, which tells a broken listing from
  // a medium that merely holds no file system; both return false.
  auto failed = [&](const std::string& reason) {
    listing = TFileListing{};
    why = reason;
    SetFailed(true);
    return false;
  };
  const std::uint32_t sectorBytes = geometry.BytesPerSector;
  if (sectorBytes == 0 || geometry.TotalSectors == 0) return failed("the medium's sectors cannot be read as a disk");
  const std::string helper = m_Helper.empty() ? HelperPath() : m_Helper;
  if (helper.empty() || !IsProgram(helper)) return failed("the listing helper salvora-listing is not installed");

  int pair[2];
  // A stream socket carries both directions, so one end can serve as the helper's input and
  // output. Close-on-exec keeps both ends out of other programs started meanwhile.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return failed(std::string("no channel to the listing: ") + std::strerror(errno));
  }
  // Declared before `process`, so on leaving, the helper is ended first and the socket closed
  // after it.
  TDescriptor ours(pair[0]);
  TDescriptor theirs(pair[1]);
  THelperProcess process;
  const std::string started =
      process.Start(helper, {std::to_string(sectorBytes), std::to_string(geometry.TotalSectors)}, theirs.Get());
  theirs.Reset();  // the helper holds its end; ours sees its end of file when it goes
  if (!started.empty()) return failed("the listing could not be started: " + started);

  wire::TFrameReader reader;
  wire::TFrame frame;
  std::vector<std::uint8_t> sectors;
  std::vector<std::uint8_t> answer;
  std::vector<std::uint8_t> received(1 << 16);
  std::uint64_t filesSoFar = 0;
  std::uint64_t replyBytes = 0;
  auto lastHeard = TClock::now();
  auto lastTick = TClock::now();
  TListingProgress* progress = Progress();

  for (;;) {
    if (progress != nullptr && TClock::now() - lastTick >= kTick) {
      lastTick = TClock::now();
      if (!progress->KeepListing(filesSoFar)) {
        process.End();
        return failed("the listing was stopped");
      }
    }
    // Whole frames first: the helper may have sent several at once.
    while (reader.Next(frame)) {
      std::string error;
      switch (frame.Kind) {
        case wire::TKind::Read: {
          std::uint64_t first = 0;
          std::uint32_t count = 0;
          if (!wire::DecodeRead(frame, first, count, error)) {
            process.End();
            return failed("the listing helper's reply broke the format (" + error + ")");
          }
          // The time spent serving the request (retries of a bad sector) is not the helper's silence.
          bool delivered = false;
          // Subtracting avoids overflow in first + count: with 1000 sectors, first 998 and count
          // 3, 3 > 2 refuses the request. It is then answered as not delivered, and the helper's
          // read returns false.
          if (first < geometry.TotalSectors && count <= geometry.TotalSectors - first) {
            sectors.resize(static_cast<std::size_t>(count) * sectorBytes);
            try {
              delivered = source.ReadSectors(first, count, sectors.data(), sectors.size());
            } catch (...) {
              process.End();
              throw;  // the source's own failure: the run deals with it
            }
          }
          answer.clear();
          wire::AppendSectors(answer, sectors, delivered);
          if (!SendAll(ours.Get(), answer)) {
            const std::string ending = process.Reap();
            return failed("the listing helper " + (ending.empty() ? std::string("stopped") : ending) + " while its sectors were sent");
          }
          lastHeard = TClock::now();
          break;
        }
        case wire::TKind::Progress:
          if (!wire::DecodeProgress(frame, filesSoFar, error)) {
            process.End();
            return failed("the listing helper's reply broke the format (" + error + ")");
          }
          break;
        case wire::TKind::Volume: {
          TListedVolume volume;
          if (!wire::DecodeVolume(frame, volume, error)) {
            process.End();
            return failed("the listing helper's reply broke the format (" + error + ")");
          }
          listing.Volumes.push_back(std::move(volume));
          break;
        }
        case wire::TKind::File: {
          TListedFile file;
          // The file is checked against the volumes received so far, so the helper has to send its
          // volumes before its files.
          if (!wire::DecodeFile(frame, listing.Volumes.size(), sectorBytes, file, error)) {
            process.End();
            return failed("the listing helper's reply broke the format (" + error + ")");
          }
          listing.Files.push_back(std::move(file));
          filesSoFar = listing.Files.size();
          if (listing.Files.size() > kMaxFiles) {
            process.End();
            return failed("the listing helper listed more files than a listing can hold");
          }
          break;
        }
        case wire::TKind::Done: {
          bool found = false;
          bool helperFailed = false;
          std::string said;
          // Done must be the last thing sent: bytes still pending, or a claim of success without a
          // volume, make the reply invalid.
          if (!wire::DecodeDone(frame, found, helperFailed, said, error) || reader.Pending() != 0 ||
              (found && listing.Volumes.empty())) {
            process.End();
            return failed("the listing helper's reply broke the format (" + (error.empty() ? "bytes after its end" : error) + ")");
          }
          // The whole reply is in: the helper must now end as a program does.
          ::shutdown(ours.Get(), SHUT_WR);
          // A crash or a nonzero exit at this point still discards the listing, however complete
          // it looked.
          const std::string ending = process.Reap();
          if (!ending.empty()) return failed("the listing helper " + ending + " after its reply");
          if (helperFailed) return failed(said.empty() ? "the listing failed" : said);
          // An ordinary outcome, not a failure: SetFailed stays false and only the reason is
          // passed on.
          if (!found) {
            why = said.empty() ? "No file system was found on the medium." : said;
            return false;
          }
          return true;
        }
        case wire::TKind::Sectors:
          process.End();
          return failed("the listing helper's reply broke the format (sectors sent by the listing)");
      }
    }
    if (!reader.Error().empty()) {
      process.End();
      return failed("the listing helper's reply broke the format (" + reader.Error() + ")");
    }

    const auto silent = TClock::now() - lastHeard;
    if (silent >= SilenceLimit) {
      process.End();
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(SilenceLimit).count();
      return failed("the listing helper did not answer for " + std::to_string(seconds) +
                    (seconds == 1 ? " second" : " seconds"));
    }
    const auto wait = std::min<TClock::duration>(kTick, SilenceLimit - silent);
    pollfd poll{ours.Get(), POLLIN, 0};
    // The cast drops fractions of a millisecond, so one is added: with 0.4 ms left, poll waits 1
    // ms rather than returning at once and spinning. A full tick gives 101 ms.
    const int ready =
        ::poll(&poll, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + 1);
    if (ready < 0 && errno != EINTR) {
      process.End();
      return failed(std::string("the listing could not be watched: ") + std::strerror(errno));
    }
    // A timeout or an interrupting signal goes back to the top, where the tick and the silence are
    // checked again.
    if (ready <= 0) continue;
    const ssize_t got = ::recv(ours.Get(), received.data(), received.size(), 0);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      process.End();
      return failed(std::string("the listing could not be read: ") + std::strerror(errno));
    }
    // End of file: this process closed its copy of the helper's end after the start, so the
    // helper's side is gone before a Done frame came.
    if (got == 0) {
      const std::string ending = process.Reap();
      return failed("the listing helper " + (ending.empty() ? std::string("ended") : ending) + " before its reply was whole");
    }
    lastHeard = TClock::now();
    replyBytes += static_cast<std::uint64_t>(got);
    if (replyBytes > kMaxReplyBytes) {
      process.End();
      return failed("the listing helper's reply is larger than a listing can be");
    }
    // The result can be ignored because the next pass takes out the frames and then asks
    // reader.Error().
    static_cast<void>(reader.Add(std::span<const std::uint8_t>(received.data(), static_cast<std::size_t>(got))));
  }
}

}  // namespace salvora
