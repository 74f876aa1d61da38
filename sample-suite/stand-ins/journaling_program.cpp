// Stand-in for the outside programs the setup program starts and waits for (key-device services,
// driver installers, root-certificate import...): one program copied under each of their names. It
// records that it ran, how and where, and ends at once with 0, so that it is never in the way of
// the setup program, which ends some of these names before it installs.
#include "journal_writer.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  journal::WriteRun();
  return 0;
}
