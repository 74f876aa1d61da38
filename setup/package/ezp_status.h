// The one result type of the package store. Every operation that can fail says why with an EzpStatus;
// the library never prints and never shows a box, so the caller decides what a person sees.
#pragma once

enum class EzpStatus {
  kOk,

  // Misuse: what the caller asked for cannot be done with these arguments.
  kNotIndexPath,   // the index path holds no ".ezpi"
  kNotFound,       // no entry of that name in the index
  kTooLarge,       // the entry is larger than the caller's buffer
  kEmptyEntry,     // the entry has length 0: such an entry is never extracted
  kStopped,        // the receiver of decoded bytes asked DecodeLzmaAlone to stop

  // I/O: the file system refused.
  kCannotOpen,     // the index or store file cannot be opened
  kReadFailed,     // reading the index failed part-way
  kCannotWrite,    // the target cannot be created, written or put in place

  // Bad data: the bytes of a package or stream are damaged.
  kBadBanner,      // the index does not begin with the banner text and its NUL
  kBadPosition,    // an entry's offset or length is negative as a signed 32-bit value
  kShortRead,      // the store ends before the entry does
  kDigestMismatch, // the content does not reproduce its SM3 digest
  kLzmaCorrupt,    // the data is not a valid LZMA stream
  kLzmaTruncated,  // the stream ended before its stated size was produced

  // Unsupported input: sound, perhaps, but more than this reader takes.
  kLzmaUnsupported,  // properties, dictionary or stated size out of what the decoder takes

  // Memory exhaustion.
  kNoMemory,

  // Entry names refused by CheckEzpEntryName (ezp_names.h); each one is bad data in a package.
  kNameNoLeadingSeparator,  // not one "\" followed by something
  kNameTooLong,             // longer than 259 bytes
  kNameBrokenCharacter,     // a lead byte of code page 936 without its trail byte
  kNameEmptyComponent,      // two separators in a row, or one at the end
  kNameDotsComponent,       // a component of dots (and spaces) only, such as ".."
  kNameTrailingDotOrSpace,  // a component ending in "." or " ", which Windows drops
  kNameColon,               // ":" (a drive or a stream)
  kNameReservedCharacter,   // < > " | ? *
  kNameControlCharacter,    // a byte below 0x20
  kNameDeviceName,          // CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$ or CONOUT$, with or without extension
  kNameUndefinedCharacter,  // a character that code page 936 does not define
};

// A short English phrase for messages, never null.
const char* DescribeEzpStatus(EzpStatus status);

// The number the installer prints in "LzmaUncompress:%d" after a stream failed to decode: 1 corrupt
// data, 2 no memory, 4 unsupported properties or size, 6 the data ended early. 0 for kOk, -1 for
// every status that decoding does not give.
int EzpLzmaErrorNumber(EzpStatus status);

// True for the statuses after which the installer shows its "EZP解压错误!" box: the package's
// bytes could not be had (store missing or short, digest wrong, position out of range, no memory).
bool IsEzpContentError(EzpStatus status);
