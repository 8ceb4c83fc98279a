// Fuzz target: the repair of a database file made of arbitrary bytes. The
// repair may only add: when it rebuilds the file, the new file opens with a
// sound index holding exactly the entries a rebuild in memory finds, and
// the original is kept as NAME.bak whenever something could not be kept;
// when it finds nothing to repair, or fails, the file is left byte for byte
// as it was. No new file of the repair is ever left behind.
#include <zev/store/rez_file.h>
#include <zev/store/rez_session.h>

#include "test_util.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string g_dir;

using storetest::ReadAll;

std::vector<std::string> KeysOf(zev::TRezFile &file) {
  std::vector<std::string> keys;
  for (int i = 0; i < file.Count(); ++i)
    keys.push_back(file.KeyAt(i));
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  ::unsetenv("ZEVPIX_STATE_DIR");
  ::unsetenv("XDG_STATE_HOME");
  ::setenv("HOME", "", 1);
  zev::EnsureStoreTypes();
  // Memory-backed where the system has it: every input is written to disk.
  std::string tmpl = (fs::exists("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
                     "/zevrepair-fuzz.XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr)
    std::abort();
  g_dir = tmpl;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_dir, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace zev;
  const std::string path = g_dir + "/db.bif";
  for (const auto &e : fs::directory_iterator(g_dir))
    fs::remove_all(e.path());
  const std::vector<uint8_t> input(data, data + size);
  storetest::WriteAll(path, input);
  TRezOpenReport found;
  auto inMemory = TRezFile::Init(std::make_unique<TMemStream>(data, size), TRezRecovery::Rebuild, &found);

  TRezOpenReport rep;
  const bool ok = RepairRezFile(path, &rep);
  TRezFile::ReleaseKeptJournals();
  for (const auto &e : fs::directory_iterator(g_dir)) {
    const std::string name = e.path().filename().string();
    if (name != "db.bif" && name != "db.bif.bak")
      std::abort();  // a new file or journal left behind
  }
  if (!ok || rep.outcome != TRezOpenReport::Outcome::Rebuilt) {
    if (ReadAll(path) != input)
      std::abort();  // nothing to repair, or a failed repair, never writes
    if (fs::exists(path + ".bak"))
      std::abort();
    return 0;
  }
  if (!inMemory || found.outcome != TRezOpenReport::Outcome::Rebuilt)
    std::abort();  // the file repaired what a rebuild in memory did not find damaged
  TRezOpenReport after;
  auto repaired = TRezFile::Open(path, TSafeStream::Mode::ReadOnly, TRezRecovery::ReportOnly, &after);
  if (!repaired || after.outcome != TRezOpenReport::Outcome::Opened)
    std::abort();  // the repaired file needs no repair
  if (KeysOf(*repaired) != KeysOf(*inMemory) || repaired->Count() != rep.entries)
    std::abort();  // every entry the rebuild found, and nothing else
  if (!rep.lost.empty() && ReadAll(path + ".bak") != input)
    std::abort();  // what could not be kept stays in the backup
  if (rep.lost.empty() && fs::exists(path + ".bak"))
    std::abort();
  return 0;
}
