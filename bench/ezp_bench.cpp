// ezp_bench: the installer's package work on a payload shaped like the shipped setupdir package,
// measured in one run against the floor of the same work done by standard tools.
//
//   floor      xz --format=lzma -d of the store stream into a file, then openssl dgst -sm3 of it
//   fresh      unpack both streams into memory, the store the installer's way (decoded on a thread of its
//              own while the entries are extracted from it, its file written once it is decoded), load
//              the index, verify and extract every entry into an empty folder
//   identical  the same again over the tree the fresh run left (nothing may be written)
//   reextract  load, verify and extract over the identical tree, the package already in memory
//   store      the store stream decoded into memory the installer's way, the store itself the decoder's
//              history, against the plain way, a history of the library's own copied out into the
//              store (what the floor does): every byte of the store through one new page or two. Each
//              in a process of its own, as the installer decodes once: within one process the C
//              library hands a freed history back to the next run with its pages already there
//
// Each is run --runs times, interleaved; the table shows median and minimum wall time. Peak memory of a
// fresh run is measured in a child process.
//
// Usage: ezp_bench [--runs N] [--dir DIR]   (DIR keeps the generated package between runs)

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "package/ezp_file.h"
#include "package/ezp_lzma.h"
#include "package/ezp_names.h"
#include "package/ezp_packer.h"
#include "package/ezp_reader.h"
#include "payload_gen.h"
#include "tool_text.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Bump when the generator changes, so that a kept package is made anew.
constexpr int kPayloadVersion = 1;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "ezp_bench: %s\n", what.c_str());
  std::exit(1);
}

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Die("cannot read " + path.string());
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::vector<std::uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) Die("cannot write " + path.string());
}

struct PackageFacts {
  std::size_t entries = 0;
  std::uint64_t store_size = 0;
  std::uint64_t largest = 0;
  std::uint64_t compressed = 0;
};

// Generates, packs and compresses the payload unless DIR already holds this version of it.
PackageFacts PreparePayload(const fs::path& dir) {
  fs::create_directories(dir);
  fs::path stamp = dir / "payload.version";
  PackageFacts facts;
  std::vector<GeneratedFile> files = GenerateSuitePayload();
  facts.entries = files.size();
  for (const auto& f : files) {
    facts.store_size += f.content.size();
    facts.largest = std::max<std::uint64_t>(facts.largest, f.content.size());
  }
  std::ifstream in(stamp);
  int version = 0;
  if (!(in >> version) || version != kPayloadVersion || !fs::exists(dir / "setupdir.ezps.lzma")) {
    std::fprintf(stderr, "ezp_bench: generating and compressing the payload (once)...\n");
    EzpPackWriter writer;
    std::string error;
    if (!writer.Begin((dir / "setupdir.ezpi").string(), (dir / "setupdir.ezps").string(), &error)) Die(error);
    for (const auto& f : files) {
      if (!writer.Add(f.name, f.content.data(), f.content.size(), &error)) Die(error);
    }
    if (!writer.Finish(&error)) Die(error);
    for (const char* name : {"setupdir.ezpi", "setupdir.ezps"}) {
      std::vector<std::uint8_t> plain = ReadAll(dir / name), packed;
      if (!EncodeLzmaAlone(plain.data(), plain.size(), &packed)) Die("compression failed");
      WriteAll(dir / (std::string(name) + ".lzma"), packed);
    }
    std::ofstream(stamp) << kPayloadVersion << "\n";
  }
  facts.compressed = fs::file_size(dir / "setupdir.ezps.lzma");
  return facts;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

int Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) Die("cannot start " + argv[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) Die("wait failed");
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The floor: decode with xz into a file, then hash the file with openssl.
double RunFloor(const fs::path& dir) {
  std::string out = (dir / "floor.out").string();
  std::string script = "xz --format=lzma -dc '" + (dir / "setupdir.ezps.lzma").string() + "' > '" + out +
                       "' && openssl dgst -sm3 '" + out + "' > /dev/null";
  auto t0 = std::chrono::steady_clock::now();
  if (Spawn({"sh", "-c", script}) != 0) Die("the floor command failed: " + script);
  return Seconds(std::chrono::steady_clock::now() - t0);
}

struct PipelineResult {
  std::size_t written = 0;
  std::size_t unchanged = 0;
};

// The package files as the installer holds them after unpacking its resources.
struct Decoded {
  std::vector<std::uint8_t> index;
  EzpStoreBytes store;
};

// What the installer does with one package: decode the index resource into memory (writing its file
// to the temporary folder), start decoding the store resource on a thread of its own, the store the
// decoder's history, load the index over the store and extract every entry below the destination as
// its bytes come, then write the store's file once it is decoded. With decoded already filled, the
// decoding is skipped.
PipelineResult RunPipeline(const fs::path& dir, const fs::path& temp, const fs::path& dest, Decoded* decoded) {
  fs::create_directories(temp);
  std::vector<std::uint8_t> stream;
  std::shared_ptr<EzpDecodingStore> decoding;
  std::thread decoder;
  if (!decoded->store) {
    // The resources: in the installer pointers into the mapped program, here read into memory.
    const std::vector<std::uint8_t> index_stream = ReadAll(dir / "setupdir.ezpi.lzma");
    if (UnpackEzpResource(index_stream.data(), static_cast<std::uint32_t>(index_stream.size()),
                          (temp / "setupdir.ezpi").string(), &decoded->index) != EzpStatus::kOk) {
      Die("unpack failed: setupdir.ezpi");
    }
    stream = ReadAll(dir / "setupdir.ezps.lzma");
    decoding = std::make_shared<EzpDecodingStore>();
    if (decoding->Start(stream.data(), stream.size(), kEzpMaxResourceSize) != EzpStatus::kOk) Die("store start failed");
    decoding->ExpectCopy();
    decoder = std::thread([&decoding] { (void)decoding->Run(); });
    decoded->store = decoding;
  }
  EzpIndex index;
  if (LoadEzpIndexFromMemory(decoded->index.data(), decoded->index.size(), (temp / "setupdir.ezpi").string(),
                             decoded->store, index) != EzpStatus::kOk) {
    Die("load failed");
  }
  PipelineResult result;
  for (const auto& [name, entry] : index) {
    fs::path target_path = dest;
    for (const std::string& component : SplitEzpPath(name.substr(1))) {
      fs::path part;
      if (!Cp936ToPath(component, &part)) Die("bad name");
      target_path /= part;
    }
    fs::create_directories(target_path.parent_path());
    bool written = false;
    EzpStatus status = ExtractEzpEntry(name, index, target_path.string(), &written);
    if (status != EzpStatus::kOk) Die("extract failed: " + std::string(DescribeEzpStatus(status)));
    (written ? result.written : result.unchanged)++;
  }
  if (decoding) {
    if (decoding->Result() != EzpStatus::kOk) Die("store decoding failed");
    EzpFileReplacer file;
    if (!file.Begin((temp / "setupdir.ezps").string())) Die("cannot write the store's file");
    const EzpStatus copied =
        decoding->CopyAsDecoded([&](const std::uint8_t* data, std::size_t size) { return file.Write(data, size); });
    if (copied != EzpStatus::kOk || !file.Commit()) Die("cannot write the store's file");
    decoder.join();
  }
  return result;
}

struct Series {
  std::vector<double> runs;
  double Median() const {
    std::vector<double> v = runs;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  double Min() const { return *std::min_element(runs.begin(), runs.end()); }
};

// The peak resident size of this process's own image (VmHWM). The kernel's per-child maximum is no
// use here: a spawned child starts in the parent's address space and inherits its high-water mark.
long PeakKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// The store stream decoded as the installer decodes it (the store the decoder's history), or the plain
// way; the time goes to OUT. Run in a child process.
int ChildStore(const fs::path& dir, const std::string& how, const fs::path& out) {
  const std::vector<std::uint8_t> stream = ReadAll(dir / "setupdir.ezps.lzma");
  const auto t0 = std::chrono::steady_clock::now();
  bool shared = false;
  if (how == "shared") {
    EzpDecodingStore store;
    if (store.Start(stream.data(), stream.size(), kEzpMaxResourceSize) != EzpStatus::kOk) Die("store start failed");
    if (store.Run() != EzpStatus::kOk) Die("store decoding failed");
    shared = store.SharedTheHistory();
  } else {
    std::vector<std::uint8_t> decoded;
    if (DecodeLzmaAloneToVector(stream.data(), stream.size(), &decoded, kEzpMaxResourceSize) != EzpStatus::kOk) {
      Die("plain decoding failed");
    }
  }
  std::ofstream(out) << Seconds(std::chrono::steady_clock::now() - t0) << " " << (shared ? 1 : 0) << "\n";
  return 0;
}

double DecodeStoreInChild(const fs::path& dir, const std::string& how, bool* shared) {
  const fs::path out = dir / "store-time";
  fs::remove(out);
  if (Spawn({"/proc/self/exe", "--child-store", dir.string(), how, out.string()}) != 0) Die("store child failed");
  double seconds = -1;
  int was_shared = 0;
  std::ifstream(out) >> seconds >> was_shared;
  if (seconds < 0) Die("no time from the store child");
  *shared = was_shared != 0;
  return seconds;
}

int ChildFresh(const fs::path& dir, const fs::path& where) {
  Decoded decoded;
  RunPipeline(dir, where / "temp", where / "dest", &decoded);
  std::ofstream(where / "peak-kib") << PeakKib() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  fs::path dir = "bench-data";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--child-fresh" && i + 2 < argc) return ChildFresh(argv[i + 1], argv[i + 2]);
    else if (a == "--child-store" && i + 3 < argc) return ChildStore(argv[i + 1], argv[i + 2], argv[i + 3]);
    else Die("usage: ezp_bench [--runs N] [--dir DIR]");
  }
  dir = fs::absolute(dir);
  PackageFacts facts = PreparePayload(dir);

  Series floor, fresh, identical, reextract, store_shared, store_plain;
  bool shared = true;
  std::size_t identical_written = 0, fresh_written = 0;
  fs::path work = dir / "work";
  for (int r = 0; r < runs; ++r) {
    fs::remove_all(work);
    fs::remove(dir / "floor.out");
    floor.runs.push_back(RunFloor(dir));

    auto t0 = std::chrono::steady_clock::now();
    Decoded first;
    PipelineResult f = RunPipeline(dir, work / "temp", work / "dest", &first);
    fresh.runs.push_back(Seconds(std::chrono::steady_clock::now() - t0));
    fresh_written = f.written;

    t0 = std::chrono::steady_clock::now();
    Decoded second;
    PipelineResult same = RunPipeline(dir, work / "temp", work / "dest", &second);
    identical.runs.push_back(Seconds(std::chrono::steady_clock::now() - t0));
    identical_written += same.written;

    t0 = std::chrono::steady_clock::now();
    PipelineResult again = RunPipeline(dir, work / "temp", work / "dest", &second);
    reextract.runs.push_back(Seconds(std::chrono::steady_clock::now() - t0));
    identical_written += again.written;

    // Alternating which goes first.
    bool was_shared = true, unused;
    if (r % 2 == 0) store_plain.runs.push_back(DecodeStoreInChild(dir, "plain", &unused));
    store_shared.runs.push_back(DecodeStoreInChild(dir, "shared", &was_shared));
    if (r % 2 == 1) store_plain.runs.push_back(DecodeStoreInChild(dir, "plain", &unused));
    shared = shared && was_shared;
  }

  // Peak memory of one fresh run, alone in its own process.
  fs::path child_dir = dir / "child";
  fs::remove_all(child_dir);
  if (Spawn({"/proc/self/exe", "--child-fresh", dir.string(), child_dir.string()}) != 0) Die("child failed");
  long peak_kib = -1;
  std::ifstream(child_dir / "peak-kib") >> peak_kib;
  if (peak_kib <= 0) Die("no peak memory figure from the child");
  fs::remove_all(child_dir);
  fs::remove_all(work);
  fs::remove(dir / "floor.out");
  double peak_mib = peak_kib / 1024.0;
  // The installer holds the decoded store for the whole deployment, and while it decodes it also
  // holds the stream and the decoder's 16 MiB dictionary; 8 MiB more for the program itself.
  double budget_mib = (facts.store_size + facts.compressed) / 1048576.0 + 16 + 8;

  const double mb = 1e6;
  std::printf("payload: %zu entries, %.1f MB, largest %.2f MB, store stream %.2f MB (LZMA-alone, 0x5D, 16 MiB)\n",
              facts.entries, facts.store_size / mb, facts.largest / mb, facts.compressed / mb);
  std::printf("runs: %d each, interleaved\n\n", runs);
  std::printf("%-40s %10s %10s\n", "", "median s", "min s");
  std::printf("%-40s %10.3f %10.3f\n", "floor: xz -d + openssl dgst -sm3 + write", floor.Median(), floor.Min());
  std::printf("%-40s %10.3f %10.3f\n", "fresh: unpack, load, verify, extract", fresh.Median(), fresh.Min());
  std::printf("%-40s %10.3f %10.3f\n", "identical tree, with unpack", identical.Median(), identical.Min());
  std::printf("%-40s %10.3f %10.3f\n", "identical tree, package already in memory", reextract.Median(),
              reextract.Min());
  std::printf("%-40s %10.3f %10.3f\n", "store: decoded as the decoder's history", store_shared.Median(),
              store_shared.Min());
  std::printf("%-40s %10.3f %10.3f\n", "store: decoded beside the history", store_plain.Median(), store_plain.Min());
  double fresh_vs_floor = fresh.Median() / floor.Median();
  double re_vs_fresh = reextract.Median() / fresh.Median();
  double same_vs_fresh = identical.Median() / fresh.Median();
  std::printf("\nfresh / floor                              %.2f  (goal <= 1.10)\n", fresh_vs_floor);
  std::printf("identical (package in memory) / fresh       %.2f  (goal <= 0.60)\n", re_vs_fresh);
  std::printf("identical (with unpack) / fresh            %.2f\n", same_vs_fresh);
  std::printf("store decoded as the decoder's history / beside it  %.2f%s\n",
              store_shared.Median() / store_plain.Median(), shared ? "" : "  (the library did not take the store as its history)");
  std::printf("files written: fresh %zu, identical runs %zu (goal 0)\n", fresh_written, identical_written);
  std::printf("peak memory of a fresh run: %.1f MiB (budget: store + stream + 16 MiB dictionary + 8 MiB = %.1f MiB)\n",
              peak_mib, budget_mib);
  bool ok = fresh_vs_floor <= 1.10 && re_vs_fresh <= 0.60 && identical_written == 0 && peak_mib <= budget_mib;
  std::printf("%s\n", ok ? "all goals met" : "GOALS NOT MET");
  return ok ? 0 : 3;
}
