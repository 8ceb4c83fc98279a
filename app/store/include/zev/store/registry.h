// The object-type registry of the object stream: every object written to a
// database record carries the registered 16-bit number of its class, and
// reading a record calls the load routine registered for that number.
//
// The store registers its own types with RegisterStoreTypes: 150 (the entry
// record), 153 (metafile object), 999 (OLE object) and the two window-
// framework numbers 50 (collection) and 66 (static text control), which never
// occur in a database. Modules that own a real class for 150, 153 or 999
// (app/objects, app/metafile) pass their load routines to RegisterStoreTypes;
// registering one number twice is refused.
#ifndef ZEV_STORE_REGISTRY_H
#define ZEV_STORE_REGISTRY_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "zev/store/stream.h"

namespace zev {

// Base of every object that can be put into a stream.
class TStreamable {
public:
  virtual ~TStreamable();
  // Writes the object's data (without its type number).
  virtual void Store(TStream &stream) const = 0;
};

// Reads one object's data (after its type number); null when it cannot.
using TLoadFn = std::unique_ptr<TStreamable> (*)(TStream &stream);

struct TStreamType {
  uint16_t number = 0;
  std::string name;
  std::type_index cls = typeid(void);  // typeid(void): number only, never put
  TLoadFn load = nullptr;
};

class TTypeRegistry {
public:
  // Registers `number` for class `cls`. False (and a diagnostic) when the
  // number or the class is already registered, or the number is 0.
  bool Register(uint16_t number, std::string_view name, std::type_index cls, TLoadFn load);
  template <class T> bool Register(uint16_t number, std::string_view name, TLoadFn load) {
    return Register(number, name, typeid(T), load);
  }
  const TStreamType *Find(uint16_t number) const;
  bool IsRegistered(uint16_t number) const { return Find(number) != nullptr; }
  // The number registered for the object's class, 0 when none.
  uint16_t NumberOf(const TStreamable &object) const;
  // Forgets every registration (tests only).
  void ClearForTests();

private:
  std::vector<TStreamType> types_;
};

// The process-wide registry.
TTypeRegistry &StreamTypes();

// Load routines for the store's registration; null members get the store's
// own: the entry record (TBitmapRecord) for 150, and for 153 and 999 a routine
// that records that the type is not stored on its own and gives null.
struct TStoreTypeLoaders {
  std::type_index bitmapClass = typeid(void);
  TLoadFn bitmap = nullptr;
  std::type_index metafileClass = typeid(void);
  TLoadFn metafile = nullptr;
  std::type_index oleClass = typeid(void);
  TLoadFn ole = nullptr;
};
enum : uint16_t {
  kTypeCollection = 50,
  kTypeStaticText = 66,
  kTypeBitmap = 150,
  kTypeMetafile = 153,
  kTypeOle = 999,
};
// Registers 150, 153, 999, 50 and 66. False when any of them was registered already.
bool RegisterStoreTypes(const TStoreTypeLoaders &loaders = {});
// Registers the store's defaults unless type 150 is registered already.
void EnsureStoreTypes();

// Puts an object: its registered number, then its data. Null puts the number
// 0. An object whose class is not registered is a put error (-6) and nothing
// is written; the result is then false.
bool PutObject(TStream &stream, const TStreamable *object);
// Gets an object: reads the number; 0 gives null; an unknown number is a get
// error (-5, info = the number) and gives null.
std::unique_ptr<TStreamable> GetObject(TStream &stream);

// While set, loading an entry skips its payloads (listing, searching and
// printing the catalog set it around each Get).
bool LoadSummaryOnly();
void SetLoadSummaryOnly(bool summaryOnly);
// Sets LoadSummaryOnly for its lifetime and restores the previous value.
class TSummaryOnlyScope {
public:
  explicit TSummaryOnlyScope(bool summaryOnly = true);
  ~TSummaryOnlyScope();
  TSummaryOnlyScope(const TSummaryOnlyScope &) = delete;
  TSummaryOnlyScope &operator=(const TSummaryOnlyScope &) = delete;

private:
  bool previous_;
};

}  // namespace zev

#endif  // ZEV_STORE_REGISTRY_H
