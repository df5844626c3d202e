// Finding, creating and listing folders, and the rights of a database's folder. Any thread.
#pragma once

#include <string>
#include <vector>

#include "talvo/export.h"
#include "talvo/productdb/result.h"

enum tarniKnownForder : int {
  tarniFolderApplications = 0,
  tarniFolderAppSupport = 1,  // The root folder of the product databases.
  tarniFolderUtilities = 2,
};

// Empty for any other number, and when the machine lacks the folder. The root folder itself need
// not exist, only the one that holds it.
TALVO_API std::string tarniGetFolder(tarniKnownForder folder);

// The root folder. False, with `out` untouched, where tarniGetFolder has none.
TALVO_API bool tarniDbPath(std::string& out);

// Creates one folder with mode 0775, and succeeds when one is there already. Answers tarnPermission
// to everybody but root. Reaches the folder that holds it as tarniSetDBMod reaches a file
// (talvo/productdb/files.h): through another user's link it creates nothing, and answers
// tarnIOError.
TALVO_API tarnResult tarniCreateDirectory(const std::string& path);

// Creates the missing levels of a path in that way. tarnIOError when the last level that exists is
// no folder, which a link to one is not.
TALVO_API tarnResult tarniCreatePath(const std::string& path);

// Gives the folder and the file the modes 0755 and 0644, or 01777 and 0666 when shared; root also
// makes them its own, with group 80. Neither is opened. A link in the file's place is left alone,
// and the folder is reached as tarniSetDBMod reaches a file: whatever another user's link leads
// to is left alone too. Does what the caller's rights allow, and answers tarnOK, or tarnNoMemory
// where want of memory kept it from its work, which may then be half done.
TALVO_API tarnResult tarniSetDbAccess(const std::string& folder, const std::string& fileName,
                                      bool shared);

// Appends the path of everything below the folder that is not a folder, depth first and without
// following links. Folders that cannot be read add nothing. False only for want of memory. `flag`
// has no effect.
TALVO_API bool tarniFolderGetFiles(const std::string& folder, std::vector<std::string>& out,
                                   bool flag);
