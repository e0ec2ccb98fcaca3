// Tests of the text output files on a POSIX system: what a table that fails late, or an
// interrupt, leaves under each kind of name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/txtfile.h"
#include "testutil.h"

namespace tabulor {
namespace {

using testutil::ReadWhole;
using testutil::TTempDir;
using testutil::WriteWhole;

// How a child ended: its exit code, or minus the signal that ended it.
struct TEnd {
  int Code = 0;
  std::string Out;  // what it wrote to standard output
  std::string Err;  // what it wrote to standard error
};

// Runs Body in a child process whose writes beyond Limit bytes of a file fail as a full disk's
// would (with EFBIG), standard output and standard error going to files of Dir.
TEnd InChild(const TTempDir& Dir, int64_t Limit, const std::function<int()>& Body) {
  const std::string OutName = Dir.File(".stdout");
  const std::string ErrName = Dir.File(".stderr");
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    const int Out = ::open(OutName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (Out == -1 || ::dup2(Out, STDOUT_FILENO) == -1) std::_Exit(90);
    const int Err = ::open(ErrName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (Err == -1 || ::dup2(Err, STDERR_FILENO) == -1) std::_Exit(90);
    if (Limit > 0) {
      struct rlimit Lim {};
      Lim.rlim_cur = Lim.rlim_max = static_cast<rlim_t>(Limit);
      if (::setrlimit(RLIMIT_FSIZE, &Lim) != 0) std::_Exit(91);
    }
    std::_Exit(Body());
  }
  TEnd End;
  int Status = 0;
  if (Pid == -1 || ::waitpid(Pid, &Status, 0) != Pid) {
    End.Code = 99;
  } else {
    End.Code = WIFEXITED(Status) ? WEXITSTATUS(Status) : -WTERMSIG(Status);
  }
  End.Out = ReadWhole(OutName);
  End.Err = ReadWhole(ErrName);
  std::filesystem::remove(OutName);
  std::filesystem::remove(ErrName);
  return End;
}

// A table whose write fails after its name changed under it (the rows are held in the buffer, so
// the failure comes late): no name keeps any of its rows, a name that is not the file any more is
// left alone, and standard error says what was left before the failure ends the run.
TEST(TxtWriteLine, AFailureLeavesNoRowsUnderAnyName) {
  enum class TSetup { Plain, SymLink, DanglingLink, HardLink, Replaced, MovedAway, Mounted };
  struct TCase {
    const char* Name;
    TSetup Setup;
    std::vector<std::string> Left;  // besides what the test made for itself
    std::string Note;               // the line before the error; "@" stands for the name
  };
  const std::string Tail = "Tabulor: input/output error while writing @: File too large\n";
  const TCase Cases[] = {
      {"a file of its own", TSetup::Plain, {}, ""},
      {"a symbolic link",
       TSetup::SymLink,
       {"out.csv=@target.csv", "target.csv="},
       "Tabulor: emptied the incomplete file @ but kept its name: it is a symbolic link\n"},
      {"a dangling link",
       TSetup::DanglingLink,
       {"made.csv=", "out.csv=@made.csv"},
       "Tabulor: emptied the incomplete file @ but kept its name: it is a symbolic link\n"},
      {"a hard link of another file", TSetup::HardLink, {"a.csv="}, ""},
      {"moved away and replaced while written",
       TSetup::Replaced,
       {"moved.csv=", "out.csv=another program's"},
       "Tabulor: emptied the incomplete file, but @ now leads to another file, which is left as "
       "it is\n"},
      {"moved away while written", TSetup::MovedAway, {"moved.csv="}, ""},
      {"a mount point, which cannot be removed",
       TSetup::Mounted,
       {"out.csv="},
       "Tabulor: could not remove the incomplete file @: Device or resource busy\n"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTempDir Dir;
    const std::string Name = Dir.File("out.csv");
    if (Case.Setup == TSetup::SymLink) {
      WriteWhole(Dir.File("target.csv"), "an older table");
      std::filesystem::create_symlink("target.csv", Name);
    } else if (Case.Setup == TSetup::DanglingLink) {
      std::filesystem::create_symlink("made.csv", Name);
    } else if (Case.Setup == TSetup::HardLink) {
      WriteWhole(Dir.File("a.csv"), "an older table");
      std::filesystem::create_hard_link(Dir.File("a.csv"), Name);
    }
    const TEnd End = InChild(Dir, 4096, [&] {
      TTxtFile F;
      std::string ErrMsg;
      if (!TxtCreate(F, Name, ErrMsg)) return 2;
      for (int I = 0; I < 100; ++I) TxtWriteLine(F, "\"a row\",\"of the\",\"table\"");
      if (Case.Setup == TSetup::Replaced || Case.Setup == TSetup::MovedAway) {
        std::filesystem::rename(Name, Dir.File("moved.csv"));
      }
      if (Case.Setup == TSetup::Replaced) WriteWhole(Name, "another program's");
      if (Case.Setup == TSetup::Mounted &&
          (::unshare(CLONE_NEWNS) != 0 ||
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
           ::mount(Name.c_str(), Name.c_str(), nullptr, MS_BIND, nullptr) != 0)) {
        return 77;
      }
      for (int I = 0; I < 5000; ++I) TxtWriteLine(F, "\"a row\",\"of the\",\"table\"");
      return 3;
    });
    if (End.Code == 77) continue;  // no mount namespace here (not the superuser)
    EXPECT_EQ(1, End.Code);
    // The note of what was left goes to standard error, the error itself with every message.
    const auto Named = [&Name](std::string Text) {
      for (size_t At = Text.find('@'); At != std::string::npos; At = Text.find('@'))
        Text.replace(At, 1, Name);
      return Text;
    };
    EXPECT_EQ(Named(Case.Note), End.Err);
    EXPECT_EQ(Named(Tail), End.Out);
    EXPECT_EQ(Case.Left, testutil::DirEntries(Dir.Path()));
  }
}

// While the table is open an interrupt empties it, removes its name and ends the run as the signal
// would; before it is created and after it is closed, the signal's own action is left alone.
TEST(TxtCreate, AnInterruptWhileTheTableIsOpenLeavesNoPartOfIt) {
  enum class TWhen { BeforeCreate, WhileOpen, AfterClose };
  struct TCase {
    const char* Name;
    int Signal;
    TWhen When;
    bool Ignored;  // the process was started with the signal ignored
    int Code;
    std::vector<std::string> Left;
  };
  const std::string Old = "out.csv=an older table";
  const std::string Whole = "out.csv=row\r\nrow\r\n";
  const TCase Cases[] = {
      {"SIGINT while open", SIGINT, TWhen::WhileOpen, false, -SIGINT, {}},
      {"SIGTERM while open", SIGTERM, TWhen::WhileOpen, false, -SIGTERM, {}},
      {"SIGHUP while open", SIGHUP, TWhen::WhileOpen, false, -SIGHUP, {}},
      {"SIGINT before the table", SIGINT, TWhen::BeforeCreate, false, -SIGINT, {Old}},
      {"SIGTERM after the table", SIGTERM, TWhen::AfterClose, false, -SIGTERM, {Whole}},
      {"SIGINT ignored from the start", SIGINT, TWhen::WhileOpen, true, 0, {Whole}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTempDir Dir;
    const std::string Name = Dir.File("out.csv");
    WriteWhole(Name, "an older table");
    const TEnd End = InChild(Dir, 0, [&] {
      if (Case.Ignored) ::signal(Case.Signal, SIG_IGN);
      if (Case.When == TWhen::BeforeCreate) ::raise(Case.Signal);
      TTxtFile F;
      std::string ErrMsg;
      if (!TxtCreate(F, Name, ErrMsg)) return 2;
      TxtWriteLine(F, "row");
      if (Case.When == TWhen::WhileOpen) ::raise(Case.Signal);
      TxtWriteLine(F, "row");
      if (!TxtClose(F, ErrMsg)) return 3;
      if (Case.When == TWhen::AfterClose) ::raise(Case.Signal);
      return 0;
    });
    EXPECT_EQ(Case.Code, End.Code);
    EXPECT_EQ("", End.Err);
    EXPECT_EQ(Case.Left, testutil::DirEntries(Dir.Path()));
  }
}

}  // namespace
}  // namespace tabulor
