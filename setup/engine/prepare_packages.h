#pragma once

#include <memory>
#include <string>

#include "engine/install_run.h"
#include "package/ezp_lzma.h"
#include "win32/owners.h"

// Unpacks the four package resources of the program and loads both indexes: what is deployed is
// only ever the program's own resources, never a file that another program could have planted or
// changed. The indexes are decoded at once; the two stores are decoded on a thread of their own while
// the sequence goes on, and an entry's bytes are waited for when it is deployed (AwaitEntry). Each
// decoded part is also written to its temporary path for the record; nothing is read back from it.
// Each failure shows the damaged-package message with its code (0 to 3 for the resources 129 to 132,
// 4 and 5 for the setupdir and windir indexes) and counts for the outcome: at once for an index or a
// store whose stream cannot even start, otherwise when the store's damage is found. A package with a
// part that could not be unpacked deploys nothing more. Nothing stops the run.
void PreparePackages(InstallRun& run);

// Whether the entry's bytes are coming, waiting for its first one while its store is still decoded
// (the reader waits for the rest as it reads them). False when they never will be: the store could
// not be decoded to them, which is reported then (once).
bool AwaitEntry(InstallRun& run, const EzpEntry& entry);

// Whether the entry's store could not be decoded, waiting until it is known: a content error of an
// entry is then the store's damage, which is reported instead (once).
bool StoreFailed(InstallRun& run, const EzpEntry& entry);

// Waits until both stores are decoded, reporting a damage found only at a store's end.
void AwaitStores(InstallRun& run);

// Waits until the thread has also written the stores' files, and records how each went.
void FinishUnpacking(InstallRun& run);

// The stores, each decoded on a thread of its own, side by side. Ends by waiting for the threads, on
// every path.
class PackageUnpacking {
 public:
  struct Store {
    PackagePart part;
    std::shared_ptr<EzpDecodingStore> bytes;  // null: not decoded (its stream did not start)
    // Why bytes is null: the program has no such resource (kStopped), or its stream could not start.
    EzpStatus opened = EzpStatus::kOk;
    std::uint32_t resourceSize = 0;
    std::string path;          // its file in the working folder; "" for none
    bool fileWritten = false;  // set by its writer before it ends
    std::uint64_t decodedMs = 0;  // how long its decoding took; set by its thread
    bool told = false;         // its outcome is in the record (and reported when it failed)
    win32::UniqueHandle thread;  // decodes it
    win32::UniqueHandle writer;  // writes its file
    win32::UniqueHandle running;  // Begin's: set by its decoding thread once that runs
  };

  PackageUnpacking();
  ~PackageUnpacking();
  PackageUnpacking(const PackageUnpacking&) = delete;
  PackageUnpacking& operator=(const PackageUnpacking&) = delete;

  // Begins decoding both stores of this program's own resources from its start, in a run that
  // installs without being asked, while the program's libraries load and its windows are made. The
  // unpacking step takes it over (WizardOps::TakeBegunUnpacking): it says then, in its order, what
  // could not start, and writes the files from there on, once the working folder is known. Every
  // decoded byte is kept for those files until then. Returns once each thread is running, so that a
  // library loaded afterwards does not hold up the threads' start.
  // resource: where the program's package parts are.
  static std::unique_ptr<PackageUnpacking> Begin(std::optional<ResourceBytes> (*resource)(PackagePart));

  // Starts a thread to decode each store given and one to write its file; false when one could not be
  // started, and then its work was done on the calling thread.
  bool Start();
  void Join();
  // Whether its stores' decoding was begun before the sequence (Begin).
  bool Begun() const { return begun_; }

  Store stores[2];  // the setupdir store, the windir store

 private:
  // Starts a thread to decode each store given; false when one could not be started, and then it
  // was decoded here.
  bool StartDecoding();
  // Starts a thread to write each decoded store's file; false as StartDecoding.
  bool StartWriting();

  bool begun_ = false;

  static DWORD WINAPI DecodeMain(LPVOID store);
  static DWORD WINAPI WriteMain(LPVOID store);
  static void Decode(Store& store);
  static void Write(Store& store);
};
