// The console capture seam, and writes that the system refuses without ending the process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tool/runtool.h"

namespace tabulor {
namespace {

TEST(PlatSetConsoleCapture, LinesGoToTheSinkAndInputReadsAsEnded) {
  std::string Sink = "kept ";
  PlatSetConsoleCapture(&Sink);
  PlatConsoleWriteLine("first");
  PlatConsoleWriteLine("");
  PlatConsoleFlush();
  PlatConsoleReadLine();  // returns at once, whatever standard input holds
  PlatConsoleWriteLine("last");
  PlatSetConsoleCapture(nullptr);
  EXPECT_EQ("kept first\n\nlast\n", Sink);
}

TEST(PlatWrite, AWriteBeyondTheFileSizeLimitFailsAndTheProcessGoesOn) {
  testing::TScratchDir Dir;
  const std::string Name = Dir.File("limited.txt");
  // The limit applies to the child alone; it reports by its exit code.
  const pid_t Child = ::fork();
  ASSERT_NE(-1, Child);
  if (Child == 0) {
    struct rlimit Lim {};
    Lim.rlim_cur = 4096;
    Lim.rlim_max = 4096;
    if (::setrlimit(RLIMIT_FSIZE, &Lim) != 0) std::_Exit(2);
    TPlatformFile F;
    if (!PlatCreateWrite(Name, F)) std::_Exit(3);
    const std::vector<char> Block(8192, 'x');
    const bool Wrote = PlatWrite(F, Block.data(), static_cast<int64_t>(Block.size()));
    const int Err = errno;
    (void)PlatCloseWrite(F);
    std::_Exit(!Wrote && Err == EFBIG ? 0 : 4);
  }
  int Status = 0;
  ASSERT_EQ(Child, ::waitpid(Child, &Status, 0));
  ASSERT_TRUE(WIFEXITED(Status)) << "ended by signal " << WTERMSIG(Status);
  EXPECT_EQ(0, WEXITSTATUS(Status));
  EXPECT_EQ(4096u, std::filesystem::file_size(Name));
}

}  // namespace
}  // namespace tabulor
