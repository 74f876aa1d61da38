#include "package/ezp_status.h"

const char* DescribeEzpStatus(EzpStatus status) {
  switch (status) {
    case EzpStatus::kOk: return "ok";
    case EzpStatus::kNotIndexPath: return "not an index path (no \".ezpi\" in it)";
    case EzpStatus::kNotFound: return "no such entry";
    case EzpStatus::kTooLarge: return "entry larger than the buffer";
    case EzpStatus::kEmptyEntry: return "entry of length 0";
    case EzpStatus::kStopped: return "decoding stopped by its receiver";
    case EzpStatus::kCannotOpen: return "cannot open the file";
    case EzpStatus::kReadFailed: return "read error";
    case EzpStatus::kCannotWrite: return "cannot write the target";
    case EzpStatus::kBadBanner: return "not an EZP index (banner text missing)";
    case EzpStatus::kBadPosition: return "offset or length out of range";
    case EzpStatus::kShortRead: return "store ends before the entry does";
    case EzpStatus::kDigestMismatch: return "content does not match its SM3 digest";
    case EzpStatus::kLzmaCorrupt: return "LZMA data is corrupt";
    case EzpStatus::kLzmaTruncated: return "LZMA data ends early";
    case EzpStatus::kLzmaUnsupported: return "unsupported LZMA properties or size";
    case EzpStatus::kNoMemory: return "out of memory";
    case EzpStatus::kNameNoLeadingSeparator: return "entry name must be one \"\\\" followed by a path";
    case EzpStatus::kNameTooLong: return "entry name longer than 259 bytes";
    case EzpStatus::kNameBrokenCharacter: return "entry name is not code page 936 (a lead byte without its trail byte)";
    case EzpStatus::kNameEmptyComponent: return "entry name has an empty component (two separators in a row or one at the end)";
    case EzpStatus::kNameDotsComponent: return "entry name has a component of dots only";
    case EzpStatus::kNameTrailingDotOrSpace: return "entry name has a component ending in a dot or a space";
    case EzpStatus::kNameColon: return "entry name holds a \":\"";
    case EzpStatus::kNameReservedCharacter: return "entry name holds one of < > \" | ? *";
    case EzpStatus::kNameControlCharacter: return "entry name holds a control character";
    case EzpStatus::kNameDeviceName: return "entry name has a Windows device name as a component";
    case EzpStatus::kNameUndefinedCharacter: return "entry name has a character that code page 936 does not define";
  }
  return "unknown status";
}

int EzpLzmaErrorNumber(EzpStatus status) {
  switch (status) {
    case EzpStatus::kOk: return 0;
    case EzpStatus::kLzmaCorrupt: return 1;
    case EzpStatus::kNoMemory: return 2;
    case EzpStatus::kLzmaUnsupported: return 4;
    case EzpStatus::kLzmaTruncated: return 6;
    default: return -1;
  }
}

bool IsEzpContentError(EzpStatus status) {
  switch (status) {
    case EzpStatus::kCannotOpen:
    case EzpStatus::kShortRead:
    case EzpStatus::kDigestMismatch:
    case EzpStatus::kBadPosition:
    case EzpStatus::kNoMemory:
      return true;
    default:
      return false;
  }
}
