#include "system/copy_open_file.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The Windows error of a stream call: cleared before the call, so that a failure of the C library
// alone, with no failed Windows call behind it, gives 0. There is none elsewhere.
void ClearSystemError() {
#ifdef _WIN32
  ::SetLastError(ERROR_SUCCESS);
#endif
}

SystemResult Failure(const char* what) {
#ifdef _WIN32
  return SystemResult::Failed(what, ::GetLastError());
#else
  return SystemResult::Failed(what, 0);
#endif
}

}  // namespace

SystemResult CopyOpenFile(std::FILE* source, std::FILE* destination) {
  SystemResult copied = !source        ? SystemResult::Failed("the source is not open", 0)
                        : !destination ? SystemResult::Failed("the copy is not open", 0)
                                       : SystemResult::Done();
  if (copied) {
    char piece[16384];
    for (;;) {
      ClearSystemError();
      std::size_t got = std::fread(piece, 1, sizeof piece, source);
      // A short read is the end only when it is not an error.
      if (got < sizeof piece && std::ferror(source)) {
        copied = Failure("reading");
        break;
      }
      ClearSystemError();
      if (got > 0 && std::fwrite(piece, 1, got, destination) != got) {
        copied = Failure("writing");
        break;
      }
      if (got < sizeof piece) break;
    }
  }
  if (source) std::fclose(source);
  // Closing writes what the stream still buffers: its failure is a failed copy too.
  if (destination) {
    ClearSystemError();
    if (std::fclose(destination) != 0 && copied) copied = Failure("closing the copy");
  }
  return copied;
}
