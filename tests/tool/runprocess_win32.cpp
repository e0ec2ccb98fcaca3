// Child processes for whole-tool tests on Windows, through CreateProcessW.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string_view>
#include <thread>

#include "platform/wintest.h"
#include "tool/runprocess.h"

namespace tabulor::testing {
namespace {

using wintest::THandle;
using wintest::Wide;

constexpr DWORD kTimeLimitMs = 120 * 1000;

HANDLE OpenStream(const std::wstring& Name, DWORD Access, DWORD Disposition) {
  SECURITY_ATTRIBUTES Inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(Name.c_str(), Access, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit,
                       Disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int RunProcess(const std::string& Exe, const std::vector<std::string>& Args, const std::string& Dir,
               const std::string& OutFile, const std::string& ErrFile) {
  TProcessIo Io;
  Io.OutFile = OutFile;
  Io.ErrFile = ErrFile;
  return RunProcess(Exe, Args, Dir, Io);
}

int RunProcess(const std::string& Exe, const std::vector<std::string>& Args, const std::string& Dir,
               const TProcessIo& Io) {
  if (Io.InPipe || Io.OutPipe) return -1;
  // A bare name is searched for as the system does; a path is fixed before Dir becomes current.
  const bool Bare = Exe.find_first_of("\\/") == std::string::npos;
  const std::wstring Program = Bare ? Wide(Exe) : wintest::FullPath(Wide(Exe));
  std::wstring Line = wintest::CommandLine(Program, Args);
  const THandle In(OpenStream(Io.InFile.empty() ? std::wstring(L"NUL") : Wide(Io.InFile),
                              GENERIC_READ, OPEN_EXISTING));
  const THandle Out(OpenStream(Wide(Io.OutFile), GENERIC_WRITE, CREATE_ALWAYS));
  // Standard error on standard output's file shares its handle, and so its position.
  const THandle Err(
      Io.ErrFile.empty() ? nullptr : OpenStream(Wide(Io.ErrFile), GENERIC_WRITE, CREATE_ALWAYS));
  if (!In.Valid() || !Out.Valid() || (!Io.ErrFile.empty() && !Err.Valid())) return -1;
  STARTUPINFOW Start{};
  Start.cb = sizeof Start;
  Start.dwFlags = STARTF_USESTDHANDLES;
  Start.hStdInput = In.Get();
  Start.hStdOutput = Out.Get();
  Start.hStdError = Io.ErrFile.empty() ? Out.Get() : Err.Get();
  PROCESS_INFORMATION Proc{};
  const std::wstring WDir = Wide(Dir);
  if (!::CreateProcessW(Bare ? nullptr : Program.c_str(), Line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW, nullptr, WDir.c_str(), &Start, &Proc)) {
    return -1;
  }
  const THandle Process(Proc.hProcess);
  const THandle Thread(Proc.hThread);
  if (::WaitForSingleObject(Process.Get(), kTimeLimitMs) != WAIT_OBJECT_0) {
    ::TerminateProcess(Process.Get(), 255);
    ::WaitForSingleObject(Process.Get(), INFINITE);
    return -1;
  }
  DWORD Code = 0;
  if (!::GetExitCodeProcess(Process.Get(), &Code)) return -1;
  // An exception that ended the program shows as its status code, 0xC0000000 and above.
  return Code >= 0xC0000000u ? -1 : static_cast<int>(Code);
}

std::vector<std::string> StdStreamNames(int) { return {}; }

std::string NullDeviceName() { return "NUL"; }

std::string NoSuchFileText() { return wintest::SystemText(ERROR_FILE_NOT_FOUND); }

std::string FullDevicePath() {
  // Wine reaches the host's files below this prefix; Windows has no such device.
  constexpr std::string_view Full = "\\\\?\\unix\\dev\\full";
  const THandle H(::CreateFileW(Wide(Full).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  return H.Valid() && ::GetFileType(H.Get()) == FILE_TYPE_CHAR ? std::string(Full) : std::string();
}

struct TPipeFeed::TState {
  std::string Bytes;
  HANDLE Pipe = INVALID_HANDLE_VALUE;
  std::atomic<bool> Stop{false};
  std::atomic<bool> Served{false};
  std::thread Server;
};

TPipeFeed::TPipeFeed(const std::string&, std::string Bytes) : State_(std::make_unique<TState>()) {
  static std::atomic<int> Count{0};
  std::random_device Rd;
  Name_ = "\\\\.\\pipe\\tabulor-feed-" + std::to_string(Rd()) + "-" + std::to_string(Count++);
  State_->Bytes = std::move(Bytes);
  // One instance: the server serves the first client that connects, and no other.
  State_->Pipe = ::CreateNamedPipeW(Wide(Name_).c_str(), PIPE_ACCESS_OUTBOUND,
                                    PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0, nullptr);
  if (State_->Pipe == INVALID_HANDLE_VALUE) return;
  State_->Server = std::thread([S = State_.get()] {
    const BOOL Connected =
        ::ConnectNamedPipe(S->Pipe, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED;
    bool Ok = Connected && !S->Stop;
    const char* P = S->Bytes.data();
    size_t Left = S->Bytes.size();
    while (Ok && Left > 0) {
      DWORD Done = 0;
      const DWORD Chunk = static_cast<DWORD>(std::min<size_t>(Left, 1 << 16));
      Ok = ::WriteFile(S->Pipe, P, Chunk, &Done, nullptr) && Done > 0;
      P += Done;
      Left -= Done;
    }
    if (Ok) ::FlushFileBuffers(S->Pipe);
    // Closing the server's end is the end of the stream for the reader.
    ::CloseHandle(S->Pipe);
    S->Served = Ok;
  });
}

TPipeFeed::~TPipeFeed() { (void)Served(); }

bool TPipeFeed::Served() {
  if (State_->Server.joinable()) {
    State_->Stop = true;
    // A server still waiting for its client is given one, which it then leaves at once.
    const HANDLE Late =
        ::CreateFileW(Wide(Name_).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    State_->Server.join();
    if (Late != INVALID_HANDLE_VALUE) ::CloseHandle(Late);
  }
  return State_->Served;
}

}  // namespace tabulor::testing
