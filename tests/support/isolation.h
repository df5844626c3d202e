// Named semaphores, System V sets and /tmp belong to the whole machine. Where it is permitted, each
// test program gets its own.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace talvo::test {

// Moves the process into private mount and IPC namespaces, with an empty /tmp and /dev/shm. Called
// by main, before there is a second thread.
void isolate();
bool isIsolated();

// Moves the calling process, a child of the test's, into a mount namespace of its own, where the
// account file `file` (such as /etc/group) reads as before with `line` added, and has `mode`. The
// stand-in is written at `copy`. Needs root.
void addAccountLine(const std::string& file, const std::string& line, const std::string& copy,
                    mode_t mode = 0644);

// A small file system mounted on a folder, which is created, for as long as this lives. Needs
// TALVO_SKIP_UNLESS_ISOLATED.
class SmallDisk {
 public:
  explicit SmallDisk(std::string folder, std::size_t capacity = 1 << 20);
  ~SmallDisk();

  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Takes all free space, with a file "ballast" in the folder, and gives it back. A file can still
  // grow to the end of its last 4 KiB page.
  void fill();
  void makeRoom();

 private:
  std::string folder_;
};

}  // namespace talvo::test

#define TALVO_SKIP_UNLESS_ISOLATED() \
  if (!::talvo::test::isIsolated()) GTEST_SKIP() << "needs private mounts"
