#include "engine/prepare_packages.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <vector>

#include "package/ezp_file.h"
#include "system/setup_log.h"
#include "text/setup_text.h"

namespace {

const char* const kPartNames[kPackagePartCount] = {"setupdir index", "setupdir store", "windir index",
                                                    "windir store"};
const char* PartName(PackagePart part) { return kPartNames[static_cast<int>(part)]; }

void ReportDamage(InstallRun& run, int code) {
  SetupLog("damaged package: code %d", code);
  run.outcome.damagedPackage = true;
  run.wizard.ShowMessage(Question::kDamagedPackage, CorruptPackageMessage(code), nullptr, MB_ICONERROR);
}

// The diagnostic line and the record's line of a part that could not be decoded.
void TellDecodingFailed(InstallRun& run, PackagePart part, EzpStatus status, const std::string& path) {
  SetupLog("%s: %s (\"%s\")", PartName(part), DescribeEzpStatus(status), path.c_str());
  char line[64];
  std::snprintf(line, sizeof line, "LzmaUncompress:%d\n", EzpLzmaErrorNumber(status));
  run.wizard.WriteDiagnostic(line);
}

// The record's line of a part that was decoded: where its file went, or that it could not be written.
// took: the decoding's time, for a part decoded beside the sequence.
void TellUnpacked(PackagePart part, std::uint32_t resourceSize, std::size_t decodedSize, const char* took,
                  const std::string& path, bool written) {
  const std::string in = took ? std::string(" in ") + took + " s" : std::string();
  if (written) {
    SetupLog("%s: %lu bytes unpacked to %lu bytes%s, written to \"%s\"", PartName(part),
             static_cast<unsigned long>(resourceSize), static_cast<unsigned long>(decodedSize), in.c_str(), path.c_str());
  } else {
    SetupLog("%s: %lu bytes unpacked to %lu bytes%s; its file could not be written to \"%s\", which changes nothing "
             "else",
             PartName(part), static_cast<unsigned long>(resourceSize), static_cast<unsigned long>(decodedSize),
             in.c_str(), path.c_str());
  }
}

void TellFileNotWritten(InstallRun& run, const std::string& path) {
  run.wizard.WriteDiagnostic("Open DesFile ERR:" + path + "\n");
}

// One index resource into memory, and its file in the run's working folder for the record. False
// (with the diagnostic line) when it cannot be decoded, and then *decoded is empty. A file that
// cannot be written is only a line in the record: the index is read from memory, never from it.
bool UnpackIndex(InstallRun& run, PackagePart part, std::vector<std::uint8_t>* decoded) {
  const char* partName = PartName(part);
  std::optional<ResourceBytes> resource = run.wizard.PackageResource(part);
  if (!resource) {
    SetupLog("%s: the program holds no such resource", partName);
    return false;
  }
  const std::string path = run.wizard.PackagePath(part);
  EzpStatus status = UnpackEzpResource(resource->data, resource->size, path, decoded);
  if (status == EzpStatus::kOk || status == EzpStatus::kCannotWrite) {
    const bool written = status == EzpStatus::kOk;
    TellUnpacked(part, resource->size, decoded->size(), nullptr, path, written);
    if (!written) TellFileNotWritten(run, path);
    return true;
  }
  TellDecodingFailed(run, part, status, path);
  return false;
}

// Opens a store's stream from its resource for decoding; the outcome stays in store.opened.
void OpenStore(PackageUnpacking::Store& store, const std::optional<ResourceBytes>& resource) {
  if (!resource) {
    store.opened = EzpStatus::kStopped;
    return;
  }
  auto bytes = std::make_shared<EzpDecodingStore>();
  store.opened = bytes->Start(static_cast<const std::uint8_t*>(resource->data), resource->size, kEzpMaxResourceSize);
  if (store.opened != EzpStatus::kOk) return;
  store.bytes = std::move(bytes);
  store.resourceSize = resource->size;
}

// Sets a store up for its thread, or takes the one begun before the sequence; false (with the
// diagnostic line) when its stream cannot start.
bool StartStore(InstallRun& run, PackageUnpacking::Store& store, bool begun) {
  store.path = run.wizard.PackagePath(store.part);
  if (!begun) OpenStore(store, run.wizard.PackageResource(store.part));
  if (!store.bytes && store.opened == EzpStatus::kStopped) {
    SetupLog("%s: the program holds no such resource", PartName(store.part));
    return false;
  }
  if (!store.bytes) {
    TellDecodingFailed(run, store.part, store.opened, store.path);
    return false;
  }
  // A run without a path for the file says so now, as for the indexes; a file that cannot be
  // written is found only once its bytes are there.
  if (store.path.empty()) TellFileNotWritten(run, store.path);
  return true;
}

// Loads one package's index over its store; false when a part is missing or the index is refused.
bool LoadPackage(InstallRun& run, PackagePart indexPart, bool haveIndex, const std::vector<std::uint8_t>& index,
                 const EzpStoreBytes& store, EzpIndex* loaded) {
  if (!haveIndex || !store) return false;
  const char* packageName = indexPart == PackagePart::kSetupDirIndex ? "setupdir" : "windir";
  // The index's name only carries the format's ".ezpi" rule: the entries read the store in memory. A
  // run without a file for it still names it.
  std::string indexName = run.wizard.PackagePath(indexPart);
  if (indexName.empty()) indexName = std::string(packageName) + ".ezpi";
  EzpStatus status = LoadEzpIndexFromMemory(index.data(), index.size(), indexName, store, *loaded);
  if (status != EzpStatus::kOk) {
    SetupLog("%s package refused: %s", packageName, DescribeEzpStatus(status));
    return false;
  }
  SetupLog("%s package: %lu entries; each is checked against its digest as it is written", packageName,
           static_cast<unsigned long>(loaded->size()));
  return true;
}

int StoreCode(const PackageUnpacking::Store& store) { return static_cast<int>(store.part); }
int IndexCode(const PackageUnpacking::Store& store) { return store.part == PackagePart::kSetupDirStore ? 4 : 5; }

// Reports a store whose decoding failed, with its code and its index's: the package deploys nothing
// more. Once.
void ReportFailedStore(InstallRun& run, PackageUnpacking::Store& store, EzpStatus status) {
  if (store.told) return;
  store.told = true;
  TellDecodingFailed(run, store.part, status, store.path);
  ReportDamage(run, StoreCode(store));
  ReportDamage(run, IndexCode(store));
  (store.part == PackagePart::kSetupDirStore ? run.setupFailed : run.winFailed) = true;
}

}  // namespace

PackageUnpacking::PackageUnpacking() {
  stores[0].part = PackagePart::kSetupDirStore;
  stores[1].part = PackagePart::kWinDirStore;
}

PackageUnpacking::~PackageUnpacking() { Join(); }

void PackageUnpacking::Decode(Store& store) {
  const ULONGLONG start = ::GetTickCount64();
  (void)store.bytes->Run();
  store.decodedMs = ::GetTickCount64() - start;
}

// The store's file is written on a thread of its own once the store is decoded: nothing reads the
// file, and written beside the decoding it would take a share of the cores the decoding needs (it
// then goes beside the last files and steps instead). The store gives back what the deployment has
// written only once its file has it too; the file takes its place only once the store is whole.
void PackageUnpacking::Write(Store& store) {
  (void)store.bytes->Result();
  EzpFileReplacer file;
  if (!file.Begin(store.path)) {
    store.bytes->Copied(SIZE_MAX);
    return;
  }
  const EzpStatus status =
      store.bytes->CopyAsDecoded([&](const std::uint8_t* data, std::size_t size) { return file.Write(data, size); });
  store.fileWritten = status == EzpStatus::kOk && file.Commit();
}

DWORD WINAPI PackageUnpacking::DecodeMain(LPVOID param) {
  Store& store = *static_cast<Store*>(param);
  if (store.running) ::SetEvent(store.running.get());
  Decode(store);
  return 0;
}

DWORD WINAPI PackageUnpacking::WriteMain(LPVOID store) {
  Write(*static_cast<Store*>(store));
  return 0;
}

std::unique_ptr<PackageUnpacking> PackageUnpacking::Begin(std::optional<ResourceBytes> (*resource)(PackagePart)) {
  auto unpacking = std::make_unique<PackageUnpacking>();
  unpacking->begun_ = true;
  for (Store& store : unpacking->stores) {
    OpenStore(store, resource(store.part));
    if (!store.bytes) continue;
    // Nothing is given back before its file has had it: the file's path is known only later.
    store.bytes->ExpectCopy();
    store.running.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  }
  if (!unpacking->StartDecoding()) SetupLog("a store was decoded at the start: no thread could be started for it");
  // A thread's start waits for the loader, which a library being loaded holds for as long as that
  // takes: the libraries still to come are loaded once both threads run.
  std::vector<HANDLE> running;
  for (const Store& store : unpacking->stores) {
    if (store.thread && store.running) running.push_back(store.running.get());
  }
  if (!running.empty()) {
    (void)::WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), TRUE, 5000);
  }
  return unpacking;
}

bool PackageUnpacking::StartDecoding() {
  // The setupdir store is nearly all of the work; the windir store is decoded beside it, so that its
  // files can follow at once. What cannot have its thread is done here, one part after the other.
  bool started = true;
  for (Store& store : stores) {
    if (!store.bytes) continue;
    if (!begun_ && !store.path.empty()) store.bytes->ExpectCopy();
    store.thread.reset(::CreateThread(nullptr, 0, DecodeMain, &store, 0, nullptr));
    if (!store.thread) {
      Decode(store);
      started = false;
    }
  }
  return started;
}

bool PackageUnpacking::StartWriting() {
  bool started = true;
  for (Store& store : stores) {
    if (!store.bytes) continue;
    if (store.path.empty()) {
      // Begun, its bytes were kept for a file there is no place for.
      if (begun_) store.bytes->Copied(SIZE_MAX);
      continue;
    }
    store.writer.reset(::CreateThread(nullptr, 0, WriteMain, &store, 0, nullptr));
    if (!store.writer) {
      Write(store);
      started = false;
    }
  }
  return started;
}

bool PackageUnpacking::Start() {
  const bool decoding = begun_ || StartDecoding();
  return StartWriting() && decoding;
}

void PackageUnpacking::Join() {
  for (Store& store : stores) {
    for (win32::UniqueHandle* thread : {&store.thread, &store.writer}) {
      if (!*thread) continue;
      ::WaitForSingleObject(thread->get(), INFINITE);
      thread->reset();
    }
  }
}

void PreparePackages(InstallRun& run) {
  run.unpacking = run.wizard.TakeBegunUnpacking();
  const bool begun = run.unpacking != nullptr;
  if (!begun) run.unpacking = std::make_unique<PackageUnpacking>();
  PackageUnpacking& unpacking = *run.unpacking;
  // Codes in the order of the resources, as the parts are looked at.
  std::vector<std::uint8_t> setupIndex, winIndex;
  const bool haveSetupIndex = UnpackIndex(run, PackagePart::kSetupDirIndex, &setupIndex);
  if (!haveSetupIndex) ReportDamage(run, 0);
  if (!StartStore(run, unpacking.stores[0], begun)) ReportDamage(run, 1);
  const bool haveWinIndex = UnpackIndex(run, PackagePart::kWinDirIndex, &winIndex);
  if (!haveWinIndex) ReportDamage(run, 2);
  if (!StartStore(run, unpacking.stores[1], begun)) ReportDamage(run, 3);
  if (unpacking.stores[0].bytes || unpacking.stores[1].bytes) {
    if (!unpacking.Start()) SetupLog("a store was decoded here: no thread could be started for it");
  }
  if (!LoadPackage(run, PackagePart::kSetupDirIndex, haveSetupIndex, setupIndex, unpacking.stores[0].bytes,
                   &run.setupIndex)) {
    run.setupFailed = true;
    ReportDamage(run, 4);
  }
  if (!LoadPackage(run, PackagePart::kWinDirIndex, haveWinIndex, winIndex, unpacking.stores[1].bytes, &run.winIndex)) {
    run.winFailed = true;
    ReportDamage(run, 5);
  }
}

bool StoreFailed(InstallRun& run, const EzpEntry& entry) {
  if (!run.unpacking || !entry.store) return false;
  for (PackageUnpacking::Store& store : run.unpacking->stores) {
    if (!store.bytes || store.bytes != entry.store) continue;
    const EzpStatus status = store.bytes->Result();
    if (status == EzpStatus::kOk) return false;
    ReportFailedStore(run, store, status);
    return true;
  }
  return false;
}

bool AwaitEntry(InstallRun& run, const EzpEntry& entry) {
  if (!run.unpacking || !entry.store || entry.offset < 0 || entry.length < 0) return true;
  // Its first byte: the reader waits for the rest a piece at a time, checking each as it comes.
  const std::size_t end = static_cast<std::size_t>(entry.offset) + (entry.length > 0 ? 1 : 0);
  if (end <= entry.store->size() && entry.store->WaitFor(end)) return true;
  // Bytes that never came, or a position past the store's end, which a store that failed to decode
  // to its stated size can also give: the store's damage first, else the reader refuses the entry.
  return !StoreFailed(run, entry);
}

void AwaitStores(InstallRun& run) {
  if (!run.unpacking) return;
  for (PackageUnpacking::Store& store : run.unpacking->stores) {
    if (store.told || !store.bytes) continue;
    const EzpStatus status = store.bytes->Result();
    if (status != EzpStatus::kOk) ReportFailedStore(run, store, status);
  }
}

void FinishUnpacking(InstallRun& run) {
  if (!run.unpacking) return;
  AwaitStores(run);
  run.unpacking->Join();
  std::chrono::steady_clock::duration waited{};
  for (const PackageUnpacking::Store& store : run.unpacking->stores) {
    if (store.bytes) waited += store.bytes->Waited();
  }
  SetupLog("the files waited %s s for bytes still being decoded",
           SetupLogSeconds(static_cast<std::uint64_t>(
                               std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()))
               .c_str());
  for (PackageUnpacking::Store& store : run.unpacking->stores) {
    if (store.told || !store.bytes) continue;
    store.told = true;
    TellUnpacked(store.part, store.resourceSize, store.bytes->size(), SetupLogSeconds(store.decodedMs).c_str(),
                 store.path, store.fileWritten);
    if (!store.fileWritten && !store.path.empty()) TellFileNotWritten(run, store.path);
  }
}

std::unique_ptr<PackageUnpacking> WizardOps::TakeBegunUnpacking() { return nullptr; }
