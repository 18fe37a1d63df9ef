// A small helper program for the Windows platform tests under Wine:
//   sleep      waits a minute (a product process for the process step to end)
//   mixed      writes to standard output and standard error in turn
//   exit3      prints a line and ends with status 3
//   echoargs   prints each further argument in brackets
//   planted    prints "planted" (a program planted in the working folder)
//   handle N   prints whether handle value N is valid here ("inherited")
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* mode = argv[1];
  if (std::strcmp(mode, "sleep") == 0) {
    ::Sleep(60000);
    return 0;
  }
  if (std::strcmp(mode, "mixed") == 0) {
    std::fputs("out1\n", stdout);
    std::fflush(stdout);
    std::fputs("err\n", stderr);
    std::fflush(stderr);
    std::fputs("out2\n", stdout);
    return 0;
  }
  if (std::strcmp(mode, "handle") == 0 && argc > 2) {
    auto* h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(argv[2], nullptr, 10)));
    DWORD flags = 0;
    std::fputs(::GetHandleInformation(h, &flags) != 0 ? "inherited" : "not inherited", stdout);
    return 0;
  }
  if (std::strcmp(mode, "exit3") == 0) {
    std::puts("some output");
    return 3;
  }
  if (std::strcmp(mode, "echoargs") == 0) {
    for (int i = 2; i < argc; ++i) std::printf("[%s]", argv[i]);
    return 0;
  }
  std::puts("planted");
  return 0;
}
