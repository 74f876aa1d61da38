// A program for the RunProgram tests: writes what it was started with, as the lines
//   command line / current folder / process id
// into the file its first argument names (whole, by a rename, so a reader never sees half of it).
// With "linger" as its second argument it then keeps running for a minute; with a number, for that
// many milliseconds.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char folder[MAX_PATH * 2] = {};
  if (!GetCurrentDirectoryA(sizeof folder, folder)) return 3;
  std::string part = std::string(argv[1]) + ".part";
  std::FILE* out = std::fopen(part.c_str(), "wb");
  if (!out) return 4;
  std::fprintf(out, "%s\n%s\n%lu\n", GetCommandLineA(), folder, GetCurrentProcessId());
  if (std::fclose(out) != 0 || !MoveFileExA(part.c_str(), argv[1], MOVEFILE_REPLACE_EXISTING)) return 5;
  if (argc > 2 && std::strcmp(argv[2], "linger") == 0) Sleep(60000);
  if (argc > 2 && argv[2][0] >= '0' && argv[2][0] <= '9') Sleep(std::strtoul(argv[2], nullptr, 10));
  return 0;
}
