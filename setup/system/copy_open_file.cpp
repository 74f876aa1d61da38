#include "system/copy_open_file.h"

bool CopyOpenFile(std::FILE* source, std::FILE* destination) {
  bool ok = source && destination;
  if (ok) {
    char piece[16384];
    for (;;) {
      std::size_t got = std::fread(piece, 1, sizeof piece, source);
      if (got > 0 && std::fwrite(piece, 1, got, destination) != got) {
        ok = false;
        break;
      }
      if (got < sizeof piece) {
        // A short read is the end only when it is not an error.
        ok = !std::ferror(source);
        break;
      }
    }
  }
  if (source) std::fclose(source);
  // Closing writes what the stream still buffers: its failure is a failed copy too.
  if (destination && std::fclose(destination) != 0) ok = false;
  return ok;
}
