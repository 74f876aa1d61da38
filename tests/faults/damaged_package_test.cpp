// Copies of the setup program whose package resources were damaged after it was built: single bytes
// changed and streams cut short in the LZMA header, inside the LZMA data, and (decoded, changed and
// encoded again) in the index records and the store. Each copy runs unattended to its end. Whatever
// the damage, no target holds a byte the payload does not give it, the person is told, and the exit
// status says so; the files the damage does not touch are all written.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "app/exit_codes.h"
#include "fault_support.h"
#include "package/ezp_format.h"
#include "package/ezp_lzma.h"
#include "test_support.h"

namespace {

using namespace faults;
using testing_support::TreePath;

const fs::path kSetup = TreePath(VANTOR_SETUP_EXE);
const fs::path kPayload = TreePath(VANTOR_SAMPLE_PAYLOAD);

constexpr int kSetupIndex = 129, kSetupStore = 130, kWinIndex = 131, kWinStore = 132;

// A package resource as the program carries it.
struct Resource {
  WORD language = 0;
  Bytes bytes;
};

BOOL CALLBACK TakeLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
  *reinterpret_cast<WORD*>(param) = language;
  return FALSE;
}

std::optional<Resource> ReadPackageResource(const fs::path& program, int id) {
  win32::UniqueModule module(::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!module) return std::nullopt;
  Resource r;
  ::EnumResourceLanguagesW(module.get(), L"EZP", MAKEINTRESOURCEW(id), TakeLanguage, reinterpret_cast<LONG_PTR>(&r.language));
  HRSRC found = ::FindResourceExW(module.get(), L"EZP", MAKEINTRESOURCEW(id), r.language);
  HGLOBAL loaded = found ? ::LoadResource(module.get(), found) : nullptr;
  const auto* data = loaded ? static_cast<const std::uint8_t*>(::LockResource(loaded)) : nullptr;
  if (!data) return std::nullopt;
  r.bytes.assign(data, data + ::SizeofResource(module.get(), found));
  return r;
}

bool WritePackageResource(const fs::path& program, int id, const Resource& r) {
  HANDLE update = ::BeginUpdateResourceW(program.c_str(), FALSE);
  if (!update) return false;
  bool ok = ::UpdateResourceW(update, L"EZP", MAKEINTRESOURCEW(id), r.language, const_cast<std::uint8_t*>(r.bytes.data()),
                              static_cast<DWORD>(r.bytes.size())) != 0;
  return ::EndUpdateResourceW(update, ok ? FALSE : TRUE) != 0 && ok;
}

Bytes Decode(const Bytes& stream) {
  Bytes out;
  EXPECT_EQ(DecodeLzmaAloneToVector(stream.data(), stream.size(), &out, kEzpMaxResourceSize), EzpStatus::kOk);
  return out;
}

Bytes Encode(const Bytes& plain) {
  Bytes out;
  EXPECT_TRUE(EncodeLzmaAlone(plain.data(), plain.size(), &out));
  return out;
}

std::wstring Wide936(const std::string& text) {
  int n = ::MultiByteToWideChar(936, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(936, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The carried packages, and the records of their indexes in file order.
struct Packages {
  Resource parts[4];  // 129 to 132
  std::vector<EzpRecord> setup_records, win_records;
  Resource& Part(int id) { return parts[id - kSetupIndex]; }
};

std::vector<EzpRecord> Records(const Bytes& index) {
  std::vector<EzpRecord> records;
  for (std::size_t at = kEzpHeaderSize; at + kEzpRecordSize <= index.size(); at += kEzpRecordSize) {
    records.push_back(DecodeEzpRecord(index.data() + at));
  }
  return records;
}

// Where the damage leaves files unwritten.
enum class Unwritten {
  kNothing,       // every file is written
  kSetupPackage,  // the setupdir package deploys nothing
  kWinPackage,    // the windir package deploys nothing
  kEntry,         // the one entry named in the case
  kUnknown,       // damage inside the LZMA data: which part gives way depends on the bytes
};

struct Damage {
  const char* what;
  int resource;
  // Changes the resource as carried (an LZMA-alone stream), or its decoded file when decoded is set.
  bool decoded;
  std::function<void(Bytes&)> change;
  // The boxes, in order: "Code=N" for the damaged-package message, "EZP" for the extract-error box
  // (naming the entry), "问" for the retry-or-ignore question about the entry's target; empty: at
  // least one damaged-package message or extract-error box.
  std::vector<std::wstring> boxes;
  Unwritten unwritten;
  std::string entry = {};  // the entry of kEntry, code page 936 with its leading separator
  DWORD exit_code = kExitDamagedPackage;
  bool box_names_entry = true;  // the extract-error box gives the entry's name as the index has it
};

const std::wstring kDamagedText = L"安装程序被损坏,请重新下载!\nCode=";

// The target of a payload file, for each package.
struct Target {
  fs::path payload;   // the payload's file
  fs::path target;    // where the installation puts it
  std::wstring name;  // the entry name, "\..."
  bool win;
};

std::vector<Target> Targets() {
  std::vector<Target> targets;
  for (bool win : {false, true}) {
    fs::path from = kPayload / (win ? "windir" : "setupdir");
    for (const auto& e : fs::recursive_directory_iterator(from)) {
      if (!e.is_regular_file()) continue;
      fs::path relative = e.path().lexically_relative(from);
      std::wstring name = L"\\" + relative.wstring();
      std::replace(name.begin(), name.end(), L'/', L'\\');
      targets.push_back({e.path(), (win ? SystemFolder() : InstallFolder()) / relative, name, win});
    }
  }
  return targets;
}

class DamagedPackages : public testing::Test {
 protected:
  void SetUp() override {
    for (int id = kSetupIndex; id <= kWinStore; ++id) {
      auto r = ReadPackageResource(kSetup, id);
      ASSERT_TRUE(r.has_value()) << "resource " << id;
      packages_.Part(id) = *r;
    }
    packages_.setup_records = Records(Decode(packages_.Part(kSetupIndex).bytes));
    packages_.win_records = Records(Decode(packages_.Part(kWinIndex).bytes));
    ASSERT_GE(packages_.setup_records.size(), 2u);
    ASSERT_GE(packages_.win_records.size(), 2u);
    targets_ = Targets();
    for (const Target& t : targets_) {
      if (t.win) system_before_[t.target] = ReadIfExists(t.target);
    }
    folder_ = fs::temp_directory_path() / "damaged";
    fs::create_directories(folder_);
  }

  // Puts the machine back as it was before the first run: no install folder, the system folder's
  // payload files as they were.
  void Restore() {
    EndSuitePrograms();
    std::error_code ec;
    fs::remove_all(InstallFolder(), ec);
    ASSERT_FALSE(ec) << ec.message();
    for (const auto& [path, bytes] : system_before_) {
      if (bytes) {
        testing_support::WriteBytes(path, *bytes);
      } else {
        fs::remove(path, ec);
      }
    }
  }

  // Makes a copy of the setup program with the damage, runs it and checks what it left.
  void Run(const Damage& d, const wchar_t* tail) {
    SCOPED_TRACE(d.what);
    Restore();
    Resource changed = packages_.Part(d.resource);
    if (d.decoded) {
      Bytes plain = Decode(changed.bytes);
      d.change(plain);
      changed.bytes = Encode(plain);
    } else {
      d.change(changed.bytes);
    }
    const fs::path copy = folder_ / "VantorSetup.exe";
    fs::copy_file(kSetup, copy, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(WritePackageResource(copy, d.resource, changed));
    auto carried = ReadPackageResource(copy, d.resource);
    ASSERT_TRUE(carried.has_value());
    ASSERT_EQ(carried->bytes, changed.bytes) << "the copy does not carry the damage";

    // The damaged entry's target holds an earlier version, which must stay as it is.
    const std::wstring entry = Wide936(d.entry);
    std::wstring entry_target;
    const Bytes earlier = testing_support::BytesOf("an earlier version\r\n");
    for (const Target& t : targets_) {
      if (t.name != entry) continue;
      entry_target = t.target.wstring();
      fs::create_directories(t.target.parent_path());
      testing_support::WriteBytes(t.target, earlier);
    }

    robot::Process p = Start(copy, tail);
    DWORD exit_code = 0;
    std::vector<Box> boxes = RunToTheEnd(p, &exit_code);
    EXPECT_EQ(exit_code, d.exit_code);

    // What the person was told.
    std::vector<std::wstring> told;
    for (const Box& b : boxes) {
      if (b.caption == L"VantorSetup" && b.text.rfind(kDamagedText, 0) == 0) {
        told.push_back(L"Code=" + b.text.substr(kDamagedText.size()));
      } else if (b.caption == L"EZP解压错误!") {
        told.push_back(L"EZP");
        if (d.unwritten == Unwritten::kEntry && d.box_names_entry) {
          EXPECT_EQ(b.text, entry) << "names the damaged entry";
        }
      } else if (b.caption == L"错误" && b.text.rfind(L"无法写入文件，是否忽略？\n", 0) == 0) {
        told.push_back(L"问");
        if (d.unwritten == Unwritten::kEntry) {
          EXPECT_EQ(b.text.substr(b.text.find(L'\n') + 1), entry_target);
        }
      } else {
        ADD_FAILURE() << "unexpected box '" << U8(b.caption) << "': " << U8(b.text);
      }
    }
    if (d.unwritten == Unwritten::kNothing) {
      EXPECT_EQ(told, std::vector<std::wstring>{});
    } else if (d.boxes.empty()) {
      EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](const std::wstring& t) { return t != L"问"; }))
          << "the damage went unreported";
    } else {
      EXPECT_EQ(told, d.boxes);
    }

    // What it wrote: every payload file either whole or as before, and all that the damage spares.
    for (const Target& t : targets_) {
      auto now = ReadIfExists(t.target);
      const Bytes payload = ReadFileBytes(t.payload);
      bool before = t.name == entry ? now == earlier : t.win ? now == system_before_[t.target] : !now.has_value();
      EXPECT_TRUE(before || now == payload) << "a wrong byte in " << t.target;
      bool may_miss = d.unwritten == Unwritten::kUnknown || (d.unwritten == Unwritten::kSetupPackage && !t.win) ||
                      (d.unwritten == Unwritten::kWinPackage && t.win) || (d.unwritten == Unwritten::kEntry && t.name == entry);
      if (!may_miss) {
        EXPECT_EQ(now, payload) << t.target << " was not written";
      }
    }
    EXPECT_EQ(SideFiles(InstallFolder()), std::vector<fs::path>{});
  }

  Packages packages_;
  std::vector<Target> targets_;
  std::map<fs::path, std::optional<Bytes>> system_before_;
  fs::path folder_;
};

// Changes of the LZMA-alone header.
std::function<void(Bytes&)> Properties(std::uint8_t value) {
  return [value](Bytes& b) { b[0] = value; };
}
std::function<void(Bytes&)> Dictionary(std::uint32_t value) {
  return [value](Bytes& b) { PutLe32(b.data() + 1, value); };
}
std::function<void(Bytes&)> StatedSize(std::int64_t delta, std::uint64_t absolute = 0) {
  return [=](Bytes& b) {
    std::uint64_t size = 0;
    for (int i = 7; i >= 0; --i) size = size << 8 | b[5 + i];
    size = absolute ? absolute : static_cast<std::uint64_t>(static_cast<std::int64_t>(size) + delta);
    for (int i = 0; i < 8; ++i) b[5 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  };
}

TEST_F(DamagedPackages, LzmaHeaderDamageIsReportedWithTheResourceCode) {
  const Damage cases[] = {
      {"properties beyond lc 8, lp 4, pb 4", kSetupIndex, false, Properties(0xFF), {L"Code=0", L"Code=4"},
       Unwritten::kSetupPackage},
      {"lc + lp above 4", kSetupStore, false, Properties(0x5F), {L"Code=1", L"Code=4"}, Unwritten::kSetupPackage},
      {"unknown size (all ones)", kWinIndex, false, StatedSize(0, ~0ull), {L"Code=2", L"Code=5"}, Unwritten::kWinPackage},
      {"stated size one byte short", kSetupStore, false, StatedSize(-1), {L"Code=1", L"Code=4"}, Unwritten::kSetupPackage},
      {"stated size one byte long", kWinStore, false, StatedSize(+1), {L"Code=3", L"Code=5"}, Unwritten::kWinPackage},
      {"stated size above 1 GiB", kSetupStore, false, StatedSize(0, 1ull << 31), {L"Code=1", L"Code=4"},
       Unwritten::kSetupPackage},
      // The largest size taken: its room is reserved, then the data ends long before.
      {"stated size of 1 GiB", kWinStore, false, StatedSize(0, 1ull << 30), {L"Code=3", L"Code=5"},
       Unwritten::kWinPackage},
  };
  for (const Damage& d : cases) Run(d, L"-s");
}

TEST_F(DamagedPackages, HarmlessHeaderChangeInstallsEverything) {
  // A dictionary larger than the data needs is limited to the data's size: the same bytes come out.
  Run({"dictionary of 4 GiB", kSetupStore, false, Dictionary(0xFFFFFFFF), {}, Unwritten::kNothing, {}, kExitFinished},
      L"-fix");
}

TEST_F(DamagedPackages, LzmaDataDamageIsReported) {
  auto flip = [](std::size_t from_end) {
    return [from_end](Bytes& b) { b[b.size() - from_end] ^= 0x01; };
  };
  auto flip_middle = [](Bytes& b) { b[kLzmaAloneHeaderSize + (b.size() - kLzmaAloneHeaderSize) / 2] ^= 0x10; };
  auto cut = [](std::size_t keep) {
    return [keep](Bytes& b) { b.resize(keep ? keep : b.size() / 2); };
  };
  const Damage cases[] = {
      // The first literal decodes to another byte: the banner is damaged, not the stream.
      {"second byte of the index's data", kSetupIndex, false, [](Bytes& b) { b[kLzmaAloneHeaderSize + 1] ^= 0x01; }, {},
       Unwritten::kUnknown},
      {"a byte in the middle of the store's data", kSetupStore, false, flip_middle, {}, Unwritten::kUnknown},
      {"the last byte of the store's data", kWinStore, false, flip(1), {}, Unwritten::kUnknown},
      {"the store cut in half", kWinStore, false, cut(0), {L"Code=3", L"Code=5"}, Unwritten::kWinPackage},
      {"the index cut inside its header", kWinIndex, false, cut(9), {L"Code=2", L"Code=5"}, Unwritten::kWinPackage},
      {"the index cut after its header", kSetupIndex, false, cut(kLzmaAloneHeaderSize), {L"Code=0", L"Code=4"},
       Unwritten::kSetupPackage},
  };
  for (const Damage& d : cases) Run(d, L"-fix");
}

// Changes one field of the index record at position i (file order), as the packer would encode it.
std::function<void(Bytes&)> Record(std::size_t i, std::function<void(EzpRecord&)> change) {
  return [i, change](Bytes& index) {
    std::uint8_t* at = index.data() + kEzpHeaderSize + i * kEzpRecordSize;
    EzpRecord r = DecodeEzpRecord(at);
    change(r);
    ASSERT_TRUE(EncodeEzpRecord(r, at));
  };
}

TEST_F(DamagedPackages, DamagedIndexRecordsAreNeverWritten) {
  const std::string first = packages_.setup_records[0].name;
  const std::string last = packages_.setup_records.back().name;
  const std::string win_first = packages_.win_records[0].name;
  const Damage cases[] = {
      {"a banner byte", kSetupIndex, true, [](Bytes& b) { b[3] ^= 0x20; }, {L"Code=4"}, Unwritten::kSetupPackage},
      {"a digest byte", kSetupIndex, true, Record(0, [](EzpRecord& r) { r.digest[17] ^= 0x01; }), {L"EZP", L"问"},
       Unwritten::kEntry, first},
      {"the offset one further", kWinIndex, true, Record(0, [](EzpRecord& r) { r.offset += 1; }), {L"EZP", L"问"},
       Unwritten::kEntry, win_first},
      {"a length reaching past the store", kSetupIndex, true,
       Record(packages_.setup_records.size() - 1, [](EzpRecord& r) { r.length = 0x7FFFFFFF; }), {L"EZP", L"问"},
       Unwritten::kEntry, last},
      {"a negative offset", kSetupIndex, true, Record(0, [](EzpRecord& r) { r.offset = 0x80000000u; }),
       {L"EZP", L"问"}, Unwritten::kEntry, first},
      // The name of the entry leaves the install folder: it is never joined to it.
      {"a name with '..'", kSetupIndex, true, Record(0, [](EzpRecord& r) { r.name = "\\..\\ezp-escape.txt"; }),
       {L"EZP"}, Unwritten::kEntry, first, kExitDamagedPackage, false},
      // The body is then read as it is stored, scrambled: a name no folder takes.
      {"the scrambled flag cleared", kWinIndex, true, [](Bytes& b) { b[kEzpHeaderSize] = kEzpFlagPlain; }, {L"EZP"},
       Unwritten::kEntry, win_first, kExitDamagedPackage, false},
      // An entry of length 0 is never extracted: the question comes, nothing is written.
      {"a length of 0", kSetupIndex, true, Record(0, [](EzpRecord& r) { r.length = 0; }), {L"问"}, Unwritten::kEntry, first,
       kExitFailed},
  };
  for (const Damage& d : cases) {
    Run(d, L"-s");
    EXPECT_FALSE(fs::exists(InstallFolder().parent_path() / "ezp-escape.txt")) << d.what;
  }
}

TEST_F(DamagedPackages, DamagedStoreContentIsNeverWritten) {
  const EzpRecord& first = packages_.setup_records[0];
  auto furthest = std::max_element(packages_.win_records.begin(), packages_.win_records.end(),
                                   [](const EzpRecord& a, const EzpRecord& b) { return a.offset + a.length < b.offset + b.length; });
  const std::uint32_t at = first.offset + first.length / 2;
  const Damage cases[] = {
      {"a byte inside an entry", kSetupStore, true, [at](Bytes& b) { b[at] ^= 0x01; }, {L"EZP", L"问"}, Unwritten::kEntry,
       first.name},
      {"the store one byte short", kWinStore, true, [](Bytes& b) { b.pop_back(); }, {L"EZP", L"问"}, Unwritten::kEntry,
       furthest->name},
  };
  for (const Damage& d : cases) Run(d, L"-fix");
}

}  // namespace
