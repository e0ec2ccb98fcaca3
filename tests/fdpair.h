// The two ends of a pipe or a socket pair for the tests of a POSIX system.
#ifndef TABULOR_TESTS_FDPAIR_H_
#define TABULOR_TESTS_FDPAIR_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace tabulor::testutil {

// Ends 0 and 1 of a pipe (0 reads) or of a socket pair, closed when the object goes unless handed
// over; an end reads as /dev/fd/N, as /dev/stdin reaches a shell's pipe.
struct TFdPair {
  int Fds[2] = {-1, -1};
  explicit TFdPair(bool Socket = false) {
    if (Socket) {
      EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Fds));
    } else {
      EXPECT_EQ(0, ::pipe2(Fds, O_CLOEXEC));
    }
  }
  TFdPair(const TFdPair&) = delete;
  TFdPair& operator=(const TFdPair&) = delete;
  ~TFdPair() {
    Close(0);
    Close(1);
  }
  void Close(int I) {
    if (Fds[I] != -1) ::close(Fds[I]);
    Fds[I] = -1;
  }
  // End I, which the caller closes from now on.
  [[nodiscard]] int Release(int I) {
    const int Fd = Fds[I];
    Fds[I] = -1;
    return Fd;
  }
  [[nodiscard]] std::string Name(int I) const { return "/dev/fd/" + std::to_string(Fds[I]); }
};

}  // namespace tabulor::testutil

#endif  // TABULOR_TESTS_FDPAIR_H_
