// How one document's changes reach the disk.
#pragma once

#include "pcd/slcache/document.h"
#include "pcd/slcache/status.h"

namespace talvo::slcache {

// Locks the document's file, reads it anew, replays the changes onto that text and then rewrites
// the file, or deletes it when nothing is left of the hive. Leaves an unchanged document alone.
// A document without changes afterwards can still stand for a text that its file once held.
SLCacheStatus syncDocument(SLCacheDoc& cached);

}  // namespace talvo::slcache
