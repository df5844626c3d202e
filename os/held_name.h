// Reaching a file in a place that other users may control, without being led out of it.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>

#include "os/file.h"
#include "os/file_system.h"
#include "os/status.h"
#include "os/user.h"

namespace talvo::os {

// A name in a folder that is held open. The folder is reached from the top of the file system one
// folder at a time, each held by a descriptor, so a folder swapped for a link meanwhile changes
// nothing. A link on the way is followed only where no user but root and the process's own could
// have put it: a link of theirs, in a folder that only they may change. Any other link ends the
// walk with too_many_symbolic_link_levels, as O_NOFOLLOW does, and so does every link below a
// folder that another user may change. Another user's link stays theirs in a folder that has become
// root's since they made it. In a folder under the sticky bit an entry's owner does not tell who
// put it there, since anybody may move an entry of theirs in, and root's links in their folders are
// theirs to move.
//
// Whatever another user does meanwhile, the operations below reach nothing outside the folder
// that the walk held, and nothing through a link. A file that has other names too, where another
// user may change its folder or the file itself, may be one of somebody else's, named there by
// them: it is neither written through nor given a mode or an owner (too_many_links). One thread at
// a time.
class HeldName {
 public:
  // With Links::follow, a last component that is such a link leads on to its target; otherwise
  // the name is the link's own. A path that ends in a folder ("/", "a/..") holds that folder
  // itself, without a name.
  static Result<HeldName> reach(const std::string& path, Links links);

  HeldName(HeldName&& other) noexcept;
  HeldName& operator=(HeldName&& other) noexcept;
  ~HeldName();

  // Of the entry that the walk found, not of what a link leads to. no_such_file_or_directory when
  // the name was free.
  Result<FileInfo> info() const;

  // Whether no user but root and the process's own could have put that entry there, or could put
  // one in place of a free name: then its name leads to it, whatever others do.
  bool isTrusted() const { return trusted_; }

  // These go by the name in the held folder and follow no link. They fail with invalid_argument
  // where the walk held a folder itself.
  Result<File> open(File::Access access) const;
  // As File::create.
  Result<File> create(File::Access access, std::optional<Mode> mode) const;
  // Creates a folder, with exactly `mode` once its descriptor shows that it is the folder made; a
  // folder that another user may have swapped in is left with mkdir's mode. Fails with file_exists
  // when the name is taken.
  Status makeFolder(Mode mode) const;
  // Removes the name only while it stands for that file.
  Status removeIf(const FileIdentity& identity) const;

  // Another name in the same held folder, free or not; the walk's answers hold for it too.
  Result<HeldName> sibling(std::string name) const;
  // A name in the folder that the walk found, judged as the walk would have judged it as one more
  // component, a link not followed. Costs a few calls where a walk of its own costs a few a folder.
  // A name of more than one component is refused with invalid_argument.
  Result<HeldName> within(std::string name) const;
  // Gives the name the file of `sibling`'s name, replacing what it stood for.
  Status renameFrom(const HeldName& sibling) const;
  // Brings the held folder's entries to the disk.
  Status flushFolder() const;

  // Lists the folder that the walk found, as it found it.
  Result<FolderListing> openFolder() const;

  // These change the entry that the walk found without opening it, so they drop none of the
  // locks that the process holds on it. A link is refused with too_many_symbolic_link_levels.
  // Without /proc a mode is set by name, and only on a trusted entry.
  Status setMode(Mode mode) const;
  Status setOwner(UserId owner, GroupId group) const;

  // Hands the descriptor of the entry that the walk found over to the caller, who closes it. It
  // stands for that entry wherever it is moved. -1 where the name was free.
  int releaseEntry() { return std::exchange(entry_, kNone); }
  // A descriptor of its own of that entry, which the caller closes; -1 where the name was free or
  // no descriptor is left.
  int duplicateEntry() const;

 private:
  static constexpr int kNone = -1;

  HeldName(int folder, std::string name, int entry, bool trusted, bool placeIsOpen)
      : folder_(folder),
        name_(std::move(name)),
        entry_(entry),
        trusted_(trusted),
        placeIsOpen_(placeIsOpen) {}

  // Refuses what no mode or owner may be given to.
  Status refuseLink() const;
  // Refuses a file with more than one name where another user may have made one of them.
  Status refuseShared(const struct stat& found, int descriptor) const;

  int folder_ = kNone;  // Holds name_; none where the walk held a folder itself.
  std::string name_;
  int entry_ = kNone;  // What the walk found there, opened as a path only; none for a free name.
  bool trusted_ = false;
  bool placeIsOpen_ = true;  // Whether another user may change the folder of the entry.
};

// Closes a descriptor that releaseEntry handed over; nothing for -1.
void closeEntry(int descriptor);

}  // namespace talvo::os
