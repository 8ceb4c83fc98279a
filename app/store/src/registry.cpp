/*
 * Maps type numbers to classes and load functions, so that objects can be written to a stream and
 * read back. PutObject writes the number found for the object's class and lets the object store
 * itself; GetObject reads the number and hands the stream to the matching loader. Both use the
 * single registry from StreamTypes(), which must be filled first.
 */
#include "zev/store/registry.h"

#include "zev/store/bitmap_record.h"

#include <zev/support/diagnostics.h>

#include <algorithm>
#include <string>

namespace zev {

TStreamable::~TStreamable() = default;

bool TTypeRegistry::Register(uint16_t number, std::string_view name, std::type_index cls,
                             TLoadFn load) {
  // Number 0 is refused because it marks a null object in the stream. A class may appear once,
  // except typeid(void), which several types without a class share.
  if (number == 0 || Find(number) != nullptr ||
      (cls != std::type_index(typeid(void)) &&
       std::any_of(types_.begin(), types_.end(), [&](const TStreamType &t) { return t.cls == cls; }))) {
    RecordDiagnostic("TTypeRegistry.Register", "type registered twice: " + std::string(name), number);
    return false;
  }
  types_.push_back(TStreamType{number, std::string(name), cls, load});
  return true;
}

const TStreamType *TTypeRegistry::Find(uint16_t number) const {
  for (const auto &t : types_)
    if (t.number == number)
      return &t;
  return nullptr;
}

uint16_t TTypeRegistry::NumberOf(const TStreamable &object) const {
  // This is the object's exact runtime class: an object of an unregistered subclass gets 0, even
  // if its base is registered.
  const std::type_index cls(typeid(object));
  for (const auto &t : types_)
    if (t.cls == cls)
      return t.number;
  return 0;
}

void TTypeRegistry::ClearForTests() { types_.clear(); }

TTypeRegistry &StreamTypes() {
  static TTypeRegistry registry;
  return registry;
}

namespace {
// Numbers that are registered but never stored as records of their own.
template <uint16_t Number> std::unique_ptr<TStreamable> LoadNotStandalone(TStream &) {
  RecordDiagnostic("TTypeRegistry.Load", "type is not stored as a record of its own", Number);
  return nullptr;
}
}  // namespace

bool RegisterStoreTypes(const TStoreTypeLoaders &loaders) {
  auto &r = StreamTypes();
  // A refused registration does not stop the ones after it. A second call returns false, as the
  // numbers are taken.
  bool ok = true;
  if (loaders.bitmap)
    ok &= r.Register(kTypeBitmap, "TBitmapObj", loaders.bitmapClass, loaders.bitmap);
  else
    ok &= r.Register<TBitmapRecord>(kTypeBitmap, "TBitmapObj", &TBitmapRecord::Load);
  ok &= r.Register(kTypeMetafile, "TMetaObj", loaders.metafileClass,
                   loaders.metafile ? loaders.metafile : &LoadNotStandalone<kTypeMetafile>);
  ok &= r.Register(kTypeOle, "TOleObj", loaders.oleClass,
                   loaders.ole ? loaders.ole : &LoadNotStandalone<kTypeOle>);
  ok &= r.Register(kTypeCollection, "TCollection", typeid(void), &LoadNotStandalone<kTypeCollection>);
  ok &= r.Register(kTypeStaticText, "TStatic", typeid(void), &LoadNotStandalone<kTypeStaticText>);
  return ok;
}

void EnsureStoreTypes() {
  // The bitmap type stands for the whole set. Custom loaders must be registered before this first
  // runs, or their numbers are already taken.
  if (!StreamTypes().IsRegistered(kTypeBitmap))
    RegisterStoreTypes();
}

bool PutObject(TStream &stream, const TStreamable *object) {
  if (object == nullptr) {
    stream.WriteU16(0);
    return true;
  }
  const uint16_t number = StreamTypes().NumberOf(*object);
  // Checked before anything is written, so an unregistered object leaves no bytes in the stream.
  if (number == 0) {
    stream.Error(stPutError, 0);
    return false;
  }
  const uint64_t before = stream.FailureCount();
  stream.WriteU16(number);
  object->Store(stream);
  // Store reports no result, so a failure shows only in the stream's count. The number and part of
  // the record may then already be written.
  return stream.FailureCount() == before;
}

// Null can mean a stored null or a failure; an unknown number is also reported as an error on the
// stream.
std::unique_ptr<TStreamable> GetObject(TStream &stream) {
  const uint16_t number = stream.ReadU16();
  if (number == 0)
    return nullptr;
  const TStreamType *type = StreamTypes().Find(number);
  if (type == nullptr || type->load == nullptr) {
    stream.Error(stGetError, number);
    return nullptr;
  }
  return type->load(stream);
}

namespace {
bool g_summaryOnly = false;
}

bool LoadSummaryOnly() { return g_summaryOnly; }
void SetLoadSummaryOnly(bool summaryOnly) { g_summaryOnly = summaryOnly; }

// Keeps the earlier setting for the destructor, so scopes can be nested.
TSummaryOnlyScope::TSummaryOnlyScope(bool summaryOnly) : previous_(g_summaryOnly) {
  g_summaryOnly = summaryOnly;
}
TSummaryOnlyScope::~TSummaryOnlyScope() { g_summaryOnly = previous_; }

}  // namespace zev
