// Child processes for whole-tool tests on Windows, through CreateProcessW.
#include <windows.h>

#include <string_view>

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
  // A bare name is searched for as the system does; a path is fixed before Dir becomes current.
  const bool Bare = Exe.find_first_of("\\/") == std::string::npos;
  const std::wstring Program = Bare ? Wide(Exe) : wintest::FullPath(Wide(Exe));
  std::wstring Line = wintest::CommandLine(Program, Args);
  const THandle In(OpenStream(L"NUL", GENERIC_READ, OPEN_EXISTING));
  const THandle Out(OpenStream(Wide(OutFile), GENERIC_WRITE, CREATE_ALWAYS));
  const THandle Err(OpenStream(Wide(ErrFile), GENERIC_WRITE, CREATE_ALWAYS));
  if (!In.Valid() || !Out.Valid() || !Err.Valid()) return -1;
  STARTUPINFOW Start{};
  Start.cb = sizeof Start;
  Start.dwFlags = STARTF_USESTDHANDLES;
  Start.hStdInput = In.Get();
  Start.hStdOutput = Out.Get();
  Start.hStdError = Err.Get();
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

std::string FullDevicePath() {
  // Wine reaches the host's files below this prefix; Windows has no such device.
  constexpr std::string_view Full = "\\\\?\\unix\\dev\\full";
  const THandle H(::CreateFileW(Wide(Full).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  return H.Valid() && ::GetFileType(H.Get()) == FILE_TYPE_CHAR ? std::string(Full) : std::string();
}

}  // namespace tabulor::testing
