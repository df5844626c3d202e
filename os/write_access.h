// Who besides root and the process's own user may change a file or a folder. The held walk and the
// guard of SQLite connections ask this one question, so that both draw the line in one place.
#pragma once

#include <sys/stat.h>

#include <optional>

#include "os/file.h"
#include "os/file_system.h"
#include "os/user.h"

namespace talvo::os {

// Root, or the user whose rights the process has, or within an OwnRightsTrusted scope the thread.
bool isOurs(UserId owner);

// Whether a user other than root and the process's own may write what `record` (from fstat of
// `descriptor`, which may be opened as a path only) describes, going by its permissions alone: the
// write bit for others; an extended access list, which grants through the group's bits; or the
// group's write bit where the group is one that such a user may belong to. A group counts as
// closed only where every user that the password, group and shadow group files give it (as a
// member or an administrator) is root or ours, it has no password that would let others take it
// on, and those files are all that the system asks about users and groups; where that cannot be
// known (a shadow group file that the process may not read, say), it counts as open. Costs no
// system call where the group may not write.
bool othersMayWrite(const struct stat& record, int descriptor);

// The same for what a path names, or for a link there itself. True where it cannot be looked at.
bool othersMayWriteAt(const char* path, Links links);

// Whether such a user may change what `record` describes: as its owner, or through its
// permissions as above.
bool othersMayChange(const struct stat& record, int descriptor);

// The same for an open file. True where it cannot be looked at.
bool othersMayChange(const File& file);

// The same for what a path names, or for a link there itself. True where it cannot be looked at.
bool othersMayChangeAt(const char* path, Links links);

// While it lives, the calling thread counts as its own also the user whose rights it holds through
// a UserRights scope. Every file operation of the thread then goes by that user's rights, so what
// the user put in their own places leads only where the user may go anyway, as it would for the
// user's own process. Changes nothing where the thread holds no other user's rights. Scopes nest;
// one thread at a time.
class OwnRightsTrusted {
 public:
  OwnRightsTrusted();
  ~OwnRightsTrusted();

  OwnRightsTrusted(const OwnRightsTrusted&) = delete;
  OwnRightsTrusted& operator=(const OwnRightsTrusted&) = delete;

 private:
  std::optional<UserId> former_;
};

}  // namespace talvo::os
