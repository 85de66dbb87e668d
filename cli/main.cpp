// SPDX-License-Identifier: GPL-3.0-or-later
// salvora-cli: the format catalogue, the drive survey and recovery runs from the command line.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "app/Utils.h"
#include "cli/Commands.h"
#include "cli/Terminal.h"

namespace {

// Defines the command line, parses it and hands control to one of three subcommands. Each
// subcommand has its own options struct, whose fields the parser fills directly; the matching Run
// function then receives the struct and its result becomes the exit status. Help and version
// requests end inside the parser's exit call, while other parse errors are turned into the
// program's own usage status. The help texts are shared constants, joined with the platform's
// paragraph on drive letters where a subcommand deals with drives.
constexpr const char* kExitStatuses =
    "Exit status:\n"
    "  0    the run finished (formats, drives: the list was printed; formats --check:\n"
    "       every recovery script is well formed)\n"
    "  1    fatal error: an output file could not be created or written, or the\n"
    "       log, the summary or the bad-sector map was lost; formats --check: a\n"
    "       recovery script holds a malformed entry\n"
    "  2    bad usage, unreadable source, an unreadable or empty catalogue, no format\n"
    "       to search, a bad or unknown drive, a report file that cannot be written, or a\n"
    "       destination folder on the medium being recovered (the run refuses it\n"
    "       and reads nothing)\n"
    "  130  cancelled by Ctrl-C (SIGINT) or SIGTERM; a second signal ends at once\n";

// Ends in an empty line because DrivesHelp() and kExitStatuses are appended to it as further
// paragraphs.
constexpr const char* kRecoverFooter =
    "Output:\n"
    "  stdout  the recovery log, one line per entry, exactly as the run writes it;\n"
    "          with --json - the JSON summary instead, and the log goes to stderr\n"
    "  stderr  errors and warnings, one line each (malformed catalogue entries\n"
    "          before the run, the system's reason for a failed output file), a\n"
    "          summary at the end (files, bytes, time, folder, unreadable sectors\n"
    "          and the files holding them); a live progress bar only when stderr is\n"
    "          a terminal\n"
    "A closed stdout does not stop the run: it goes on, writes its reports, and\n"
    "ends with status 1 for the lost log.\n"
    "The catalogue file is never written: --types and --all choose the formats of\n"
    "this run only. The overwrite question is asked only when stdin and stderr are\n"
    "terminals; otherwise a taken name is not overwritten unless --overwrite yes.\n"
    "A SOURCE path is the drive of the letter --drive gave the same file, else a\n"
    "drive of its own at the first letter from C: upward that --drive left free;\n"
    "the start line of the log names that letter.\n\n";

// Shared by drives and recover, which both take --drive with the same LETTER=PATH form.
constexpr const char* kDriveOptionHelp =
    "Give drive letter LETTER to the disk image file or block device PATH (repeatable)";

}  // namespace

int main(int argc, char** argv) {
  using namespace salvora::cli;

  CLI::App app{"Salvora: recovers files from damaged, deleted or formatted media by their signatures.",
               "salvora-cli"};
  app.footer(kExitStatuses);
  // Exactly one subcommand must be given; the dispatch at the end of main relies on this.
  app.require_subcommand(1);
  salvora::ReadVersionInfo();
  // The version text is put together here, before parsing, so ReadVersionInfo has to be called
  // first.
  app.set_version_flag("--version", salvora::VersionCaption() + " (build " + salvora::BuildNumber + ")",
                       "Print the version and build, and exit");

  // The parser keeps references to the fields of the options structs, so each struct must outlive
  // the parse call. A field whose option is not given keeps the default from its struct.
  TFormatsOptions formats;
  CLI::App* formatsCommand = app.add_subcommand(
      "formats", "List the formats of the catalogue in catalogue order, or check their recovery scripts");
  formatsCommand->add_option("--catalogue", formats.Catalogue,
                             "Catalogue file (default: the user's copy, else Salvora.ini beside the program, "
                             "else the installed one)");
  formatsCommand->add_flag("--json", formats.Json,
                           "A JSON list of objects keyed by the format fields instead of a table");
  // May be combined with --json: RunFormats looks at Check first and passes Json on to choose the
  // form of the result.
  formatsCommand->add_flag("--check", formats.Check,
                           "Check every format's recovery script instead: one line per format with its number "
                           "of lines and its first malformed entry (\"line 2, entry 3: offset is not a "
                           "number\"); exit status 1 when a script holds one. With --json: a list of objects "
                           "with Title, LineCount, Malformed (null, or Line, Entry, Text and Fault) and Check");
  formatsCommand->footer(kExitStatuses);

  TDrivesOptions drives;
  CLI::App* drivesCommand = app.add_subcommand("drives", "List the drives: type, total space, serial number, status");
  drivesCommand->add_option("--drive", drives.Drives, kDriveOptionHelp)->type_name("LETTER=PATH");
  drivesCommand->add_flag("--json", drives.Json, "A JSON list of objects, one per drive, instead of a table");
  // The std::string is needed because two C strings cannot be joined with +.
  drivesCommand->footer(std::string(DrivesHelp()) + kExitStatuses);

  TRecoverOptions recover;
  // Takes the option as text and is translated to TOverwrite after parsing. The initial value is
  // also the default that the help shows.
  std::string overwrite = "ask";
  CLI::App* recoverCommand =
      app.add_subcommand("recover", "Recover files from a drive, a disk image or a block device");
  // A name without leading dashes makes this a positional argument. Whether it is a letter or a
  // path is not decided here but in RunRecover.
  recoverCommand
      ->add_option("SOURCE", recover.Source,
                   "Drive letter with its colon (E:, see drives), or a disk image file or block device; "
                   "always opened read-only")
      ->required();
  recoverCommand->add_option("--drive", recover.Drives, kDriveOptionHelp)->type_name("LETTER=PATH");
  recoverCommand->add_option("--dest", recover.Destination, "Folder for the recovered files (created if needed)")
      ->required();
  recoverCommand->add_option("--catalogue", recover.Catalogue,
                             "Catalogue file (default: the user's copy, else Salvora.ini beside the program, "
                             "else the installed one)");
  // The option pointer is kept so that --all can be declared incompatible with it.
  CLI::Option* types = recoverCommand->add_option(
      "--types", recover.Types,
      "Comma list of formats to search, by extension or title (case-insensitive), instead of the "
      "catalogue's Search flags");
  // Giving --all together with --types is a parse error, so RunRecover never has to choose between
  // them.
  recoverCommand->add_flag("--all", recover.All, "Search every format of the catalogue")->excludes(types);
  // The range check rejects 0 and 65536 during parsing. capture_default_str copies the field's
  // current value into the help, so the help follows the struct's default.
  recoverCommand->add_option("--sectors-per-read", recover.SectorsPerRead, "Sectors per read request")
      ->check(CLI::Range(1, 65535))
      ->capture_default_str();
  // There is no range check on purpose of the option's own rule: a negative count is accepted and
  // means no retry.
  recoverCommand->add_option("--retries", recover.Retries, "Repeated requests after a failed read (0 or less: none)")
      ->capture_default_str();
  recoverCommand->add_option("--sector-size", recover.SectorSize,
                             "Bytes per sector of the drive recovered, a power of two from 128 to 65536 (default: "
                             "512 for an image, the logical sector size for a block device)");
  // The check is case-sensitive, so "Yes" is refused; only the three spellings listed get through
  // to the translation below.
  recoverCommand
      ->add_option("--overwrite", overwrite,
                   "When an output name is still taken after 100000 tries: ask (on a terminal), yes or no")
      ->check(CLI::IsMember({"ask", "yes", "no"}))
      ->capture_default_str();
  // RunRecover takes "-" as stdout and moves the log to stderr; other values are paths, tested for
  // writing before the run starts.
  recoverCommand->add_option("--json", recover.Json, "Write a JSON summary of the run to FILE, or to stdout with -")
      ->type_name("FILE|-");
  recoverCommand
      ->add_option("--dfxml", recover.Dfxml,
                   "Write a DFXML report of the files written (name, size, place on the medium, SHA-256) to FILE")
      ->type_name("FILE");
  recoverCommand
      ->add_option("--bad-sectors", recover.BadSectors,
                   "Write the sectors that could not be read to FILE, as a GNU ddrescue map file")
      ->type_name("FILE");
  // A missing map file is already refused during parsing, before RunRecover loads or opens
  // anything. The group puts the option under its own heading in the help.
  recoverCommand
      ->add_option("--simulate-bad-sectors", recover.SimulateBadSectors,
                   "Fail every read of the areas a GNU ddrescue map file lists as not read, to try the handling "
                   "of read errors without a failing medium")
      ->type_name("MAPFILE")
      ->check(CLI::ExistingFile)
      ->group("Testing");
  recoverCommand->add_flag("--trim", recover.Trim,
                           "Cut each file where its format's structure says it ends (formats with an end rule), "
                           "instead of running it on to the next file's start");
  recoverCommand->add_flag("--names", recover.Names,
                           "First write every file the medium's file systems still list (deleted ones where their "
                           "data agrees) under its own name and folder, below the destination in a folder named "
                           "after its volume's label or number, then carve the rest");
  recoverCommand->add_flag("--quiet", recover.Quiet, "Leave out the recovery log and the end summary");
  recoverCommand->footer(std::string(kRecoverFooter) + DrivesHelp() + kExitStatuses);

  try {
    // The help and version exceptions derive from ParseError, so their handlers must stand before
    // the general one; otherwise asking for help would end with the usage status.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Called for the message it prints. Its return value is the library's own error code, which is
    // dropped so that the caller sees the documented status for bad usage.
    app.exit(e);
    return kExitUsage;
  }

  // A subcommand converts to true when it was given on the command line. As exactly one is
  // required, falling past both tests means recover.
  if (*formatsCommand) return RunFormats(formats);
  if (*drivesCommand) return RunDrives(drives);
  // Anything but "yes" or "no" becomes Ask, which after the membership check can only be "ask".
  recover.Overwrite = overwrite == "yes" ? TOverwrite::Yes : overwrite == "no" ? TOverwrite::No : TOverwrite::Ask;
  return RunRecover(recover);
}
