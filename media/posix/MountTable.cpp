// SPDX-License-Identifier: GPL-3.0-or-later
// The mounted file systems, as libmount reads them from the mount table.
#include "media/posix/MountTable.h"

#include <libmount.h>

#include <memory>

namespace salvora::posix {

namespace {

// Walks a mount table file with libmount's forward iterator and copies each entry into plain
// strings, so the result holds nothing that belongs to libmount once the owning pointers release
// the table and the iterator.
struct TTableDeleter {
  void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};
struct TIterDeleter {
  void operator()(libmnt_iter* iter) const { mnt_free_iter(iter); }
};

// libmount gives null for a text the entry lacks, and a std::string must not be built from null.
std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace

std::vector<TMountEntry> ReadMountTable(const std::string& file) {
  std::vector<TMountEntry> entries;
  const std::unique_ptr<libmnt_table, TTableDeleter> table(mnt_new_table_from_file(file.c_str()));
  const std::unique_ptr<libmnt_iter, TIterDeleter> iter(mnt_new_iter(MNT_ITER_FORWARD));
  if (table == nullptr || iter == nullptr) return entries;
  libmnt_fs* fs = nullptr;
  // The call gives 0 for an entry, 1 at the end and a negative number on error, so an error ends
  // the walk with the entries gathered so far.
  while (mnt_table_next_fs(table.get(), iter.get(), &fs) == 0) {
    TMountEntry entry;
    entry.Device = mnt_fs_get_devno(fs);
    entry.Root = Text(mnt_fs_get_root(fs));
    entry.Target = Text(mnt_fs_get_target(fs));
    entry.Source = Text(mnt_fs_get_source(fs));
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace salvora::posix
