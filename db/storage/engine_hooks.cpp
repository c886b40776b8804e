// The hook pairs of the engine and its defaults: Blowfish-CBC for
// encryption, zlib for compression; custom functions, triggers and error
// events.

#include <cstdlib>
#include <cstring>

#include "db/core/blowfish.h"
#include "db/core/path_names.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"
#include "db/storage/error_codes.h"
#include "db/storage/zlib_codec.h"

namespace pictova::db {

// Takes the pointer by reference so that the caller's copy is cleared. size should be the
// contextSize that CryptoInit reported, since only that many bytes are wiped.
void FreeCipherContext(void*& context, std::uint32_t size) {
  if (context == nullptr) return;
  // The block holds the key schedule: it never goes back to the heap
  // readable.
  volatile auto* bytes = static_cast<volatile std::uint8_t*>(context);
  // The volatile writes stop the compiler from removing the wipe as a dead store just before the
  // free.
  for (std::uint32_t i = 0; i < size; ++i) bytes[i] = 0;
  std::free(context);
  // Clearing the pointer makes a second call return at the null check.
  context = nullptr;
}

// Each setter stores an owner together with its routine. Passing a null routine makes the hook
// test false again, so the engine falls back to its default, or does nothing in the case of
// events.
void TDataEngine::SetCryptoInitEvent(void* owner, TCryptoInitEvent routine) { hooks_.CryptoInit = {owner, routine}; }
void TDataEngine::SetEncryptBlockEvent(void* owner, TCryptoBlockEvent routine) {
  hooks_.EncryptBlock = {owner, routine};
}
void TDataEngine::SetDecryptBlockEvent(void* owner, TCryptoBlockEvent routine) {
  hooks_.DecryptBlock = {owner, routine};
}
void TDataEngine::SetCryptoResetEvent(void* owner, TCryptoResetEvent routine) {
  hooks_.CryptoReset = {owner, routine};
}
void TDataEngine::SetCompressEvent(void* owner, TCompressEvent routine) { hooks_.Compress = {owner, routine}; }
void TDataEngine::SetDecompressEvent(void* owner, TDecompressEvent routine) { hooks_.Decompress = {owner, routine}; }
void TDataEngine::SetTextIndexFilterEvent(void* owner, TTextIndexFilterEvent routine) {
  hooks_.TextIndexFilter = {owner, routine};
}
void TDataEngine::SetTextIndexTokenFilterEvent(void* owner, TTextIndexTokenFilterEvent routine) {
  hooks_.TextIndexTokenFilter = {owner, routine};
}
void TDataEngine::SetCustomFunctionEvent(void* owner, TCustomFunctionEvent routine) {
  hooks_.CustomFunction = {owner, routine};
}
void TDataEngine::SetFunctionListEvent(void* owner, TFunctionListEvent routine) {
  hooks_.FunctionList = {owner, routine};
}
void TDataEngine::SetTriggerEvent(void* owner, TTriggerEvent routine) { hooks_.Trigger = {owner, routine}; }
void TDataEngine::SetErrorEvent(void* owner, TErrorEvent routine) { hooks_.ErrorEvent = {owner, routine}; }

// With a hook, the routine sets both outputs itself. Otherwise a zeroed TBlowfishContext is
// allocated and keyed.
void TDataEngine::CryptoInit(const void* key, std::uint32_t keyLength, std::uint32_t& contextSize,
                             void*& context) {
  if (hooks_.CryptoInit) {
    hooks_.CryptoInit.Routine(hooks_.CryptoInit.Owner, key, keyLength, contextSize, context);
    return;
  }
  void* block = std::calloc(1, sizeof(TBlowfishContext));
  // On allocation failure, contextSize and context are left untouched.
  if (block == nullptr) throw std::bad_alloc();
  BlowfishInit(*static_cast<TBlowfishContext*>(block), key, keyLength, nullptr);
  // Reporting the full struct size lets FreeCipherContext wipe the whole key schedule.
  contextSize = sizeof(TBlowfishContext);
  context = block;
}

void TDataEngine::EncryptBlock(void* context, void* block) {
  if (hooks_.EncryptBlock) {
    hooks_.EncryptBlock.Routine(hooks_.EncryptBlock.Owner, context, block);
    return;
  }
  // The default path treats the context as a TBlowfishContext, so it expects a context made by the
  // default CryptoInit. The block is enciphered in place, with the same buffer as source and
  // destination.
  BlowfishEncryptCBC(*static_cast<TBlowfishContext*>(context), block, block);
}

void TDataEngine::DecryptBlock(void* context, void* block) {
  if (hooks_.DecryptBlock) {
    hooks_.DecryptBlock.Routine(hooks_.DecryptBlock.Owner, context, block);
    return;
  }
  BlowfishDecryptCBC(*static_cast<TBlowfishContext*>(context), block, block);
}

void TDataEngine::CryptoReset(void* context) {
  if (hooks_.CryptoReset) {
    hooks_.CryptoReset.Routine(hooks_.CryptoReset.Owner, context);
    return;
  }
  BlowfishResetCBC(*static_cast<TBlowfishContext*>(context));
}

// Enciphers the buffer as consecutive 8-byte blocks, with the chaining carried from one block to
// the next. For a length of 20, the blocks at 0 and 8 are enciphered and bytes 16 to 19 stay
// plain; a length under 8 changes nothing.
void TDataEngine::EncryptBuffer(void* context, void* buffer, std::uint32_t length) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  try {
    for (std::uint32_t offset = 0; offset + 8 <= length; offset += 8) EncryptBlock(context, bytes + offset);
  } catch (...) {
    // Resets even on failure so that the next buffer does not continue a broken chain, then
    // rethrows the error.
    CryptoReset(context);
    throw;
  }
  // Resetting after every buffer makes each buffer start a fresh chain, so DecryptBuffer can read
  // it back alone, given the same length.
  CryptoReset(context);
}

void TDataEngine::DecryptBuffer(void* context, void* buffer, std::uint32_t length) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  try {
    for (std::uint32_t offset = 0; offset + 8 <= length; offset += 8) DecryptBlock(context, bytes + offset);
  } catch (...) {
    CryptoReset(context);
    throw;
  }
  CryptoReset(context);
}

// A hook counts as successful unless it throws. RaiseError comes after the try block, so whatever
// it throws is not swallowed by the catch-all.
void TDataEngine::Compress(const void* buffer, std::uint32_t length, int level, std::vector<std::uint8_t>& result) {
  bool ok = false;
  try {
    result.clear();
    if (hooks_.Compress) {
      hooks_.Compress.Routine(hooks_.Compress.Owner, buffer, length, level, result);
      ok = true;
    } else {
      ok = ZlibCompress(buffer, length, level, result);
    }
  } catch (...) {
    ok = false;
  }
  if (!ok) RaiseError(errCompress);
}

// The default decoder is given maxLength to enforce. A hook's output is checked only after it is
// done: with a maxLength of 4096, a 5000-byte result raises errUncompress.
void TDataEngine::Decompress(const void* buffer, std::uint32_t length, std::vector<std::uint8_t>& result,
                             std::uint32_t maxLength) {
  bool ok = false;
  try {
    result.clear();
    if (hooks_.Decompress) {
      hooks_.Decompress.Routine(hooks_.Decompress.Owner, buffer, length, result);
      ok = result.size() <= maxLength;
    } else {
      ok = ZlibDecompress(buffer, length, maxLength, result);
    }
  } catch (...) {
    ok = false;
  }
  if (!ok) RaiseError(errUncompress);
}

// Reports whether the buffer decompresses within maxLength, without keeping the output. With a
// hook, it runs a full Decompress into a scratch vector.
bool TDataEngine::Decompresses(const void* buffer, std::uint32_t length, std::uint32_t maxLength) {
  if (!hooks_.Decompress) return ZlibInflates(buffer, length, maxLength);
  std::vector<std::uint8_t> result;
  try {
    Decompress(buffer, length, result, maxLength);
  } catch (const EVellumEngineError&) {
    return false;
  }
  return true;
}

bool TDataEngine::BeginsDefaultCompressedForm(const std::uint8_t* bytes, std::uint32_t length) const {
  // With a Decompress hook, stored data is never taken as zlib form.
  return !hooks_.Decompress && ZlibHeaderAt(bytes, length);
}

// Clears the list first, so without a hook no functions remain. Any definitions beyond
// MaxCustomFunctions are dropped from the end.
void TDataEngine::LoadCustomFunctions() {
  customFunctions_.clear();
  if (!hooks_.FunctionList) return;
  hooks_.FunctionList.Routine(hooks_.FunctionList.Owner, customFunctions_);
  if (customFunctions_.size() > static_cast<std::size_t>(MaxCustomFunctions)) {
    customFunctions_.resize(static_cast<std::size_t>(MaxCustomFunctions));
  }
}

// Returns the first match, so a duplicate name later in the list is never found. The pointer is
// invalidated when the list is reloaded or freed.
const TCustomFunctionDef* TDataEngine::FindCustomFunction(const std::string& name) const {
  for (const TCustomFunctionDef& function : customFunctions_) {
    if (CompareShortText(function.GetName(), name) == 0) return &function;
  }
  return nullptr;
}

void TDataEngine::CallCustomFunction(const TCustomFunctionCall& call, std::vector<std::uint8_t>& result) {
  result.clear();
  // Without a hook, the result stays empty.
  if (hooks_.CustomFunction) hooks_.CustomFunction.Routine(hooks_.CustomFunction.Owner, call, result);
}

void TDataEngine::FreeCustomFunctions() { customFunctions_.clear(); }

namespace {

// Marks the session as inside a trigger for the routine's run; a session
// that was already inside stays inside.
class TInTriggerScope {
 public:
  explicit TInTriggerScope(TDataSession* session)
      : session_(session), wasInside_(session != nullptr && session->InTrigger()) {
    if (session_ != nullptr) session_->SetInTrigger(true);
  }
  ~TInTriggerScope() {
    if (session_ != nullptr && !wasInside_) session_->SetInTrigger(false);
  }
  // Copying is disabled so that only one object restores the flag.
  TInTriggerScope(const TInTriggerScope&) = delete;
  TInTriggerScope& operator=(const TInTriggerScope&) = delete;

 private:
  TDataSession* session_;
  bool wasInside_;
};

}  // namespace

void TDataEngine::FireTrigger(int kind, TDataSession* session, const void* oldRecord, const void* newRecord,
                              std::int32_t recordNumber, TCursorServices* cursor, TDataDirectory* database) {
  // Without a routine, the return comes before the scope, so the session's flag is never touched.
  if (!hooks_.Trigger) return;
  // The destructor restores the flag whether the routine returns or throws.
  TInTriggerScope scope(session);
  hooks_.Trigger.Routine(hooks_.Trigger.Owner, kind, session, oldRecord, newRecord, recordNumber, cursor, database);
}

void TDataEngine::FireErrorEvent(int kind, TDataSession* session, std::uint8_t& action, const std::exception& error,
                                 const void* record, std::int32_t recordNumber, TCursorServices* cursor,
                                 TDataDirectory* database) {
  // action is passed by reference so that the caller sees the routine's choice. Without a routine,
  // it stays as the caller set it.
  if (!hooks_.ErrorEvent) return;
  TInTriggerScope scope(session);
  hooks_.ErrorEvent.Routine(hooks_.ErrorEvent.Owner, kind, session, action, error, record, recordNumber, cursor,
                            database);
}

}  // namespace pictova::db
