#pragma once
// The replaceable behaviour of the engine: pairs of an owner pointer and a
// routine that the engine component installs when the application assigns
// the matching event. A null routine means the engine's default (Blowfish-
// CBC, zlib) or, for the events, nothing.
//
// Routines run on the thread doing the work and must be safe to call from
// several sessions' threads at once. Cipher contexts are heap blocks from
// std::malloc (the engine frees them with FreeCipherContext); compressed and
// filtered results are returned in the caller's containers.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "db/storage/custom_functions.h"

namespace pictova::db {

class TCursorServices;
class TDataDirectory;
class TDataSession;

template <class TRoutine>
struct THook {
  void* Owner = nullptr;
  TRoutine Routine = nullptr;
  explicit operator bool() const { return Routine != nullptr; }
};

// A block of `contextSize` bytes keyed with the key.
using TCryptoInitEvent = void (*)(void* owner, const void* key, std::uint32_t keyLength,
                                  std::uint32_t& contextSize, void*& context);
// One 8-byte block, enciphered or deciphered in place.
using TCryptoBlockEvent = void (*)(void* owner, void* context, void* block);
using TCryptoResetEvent = void (*)(void* owner, void* context);
// One complete stream of the input at the level (1 to 9).
using TCompressEvent = void (*)(void* owner, const void* buffer, std::uint32_t length, int level,
                                std::vector<std::uint8_t>& result);
// The input of one complete stream.
using TDecompressEvent = void (*)(void* owner, const void* buffer, std::uint32_t length,
                                  std::vector<std::uint8_t>& result);
// May replace the text to be indexed.
using TTextIndexFilterEvent = void (*)(void* owner, const std::string& tableName, const std::string& fieldName,
                                       std::string& text);
using TTextIndexTokenFilterEvent = void (*)(void* owner, const std::string& tableName,
                                            const std::string& fieldName, const std::string& word, bool& accept);
// An empty result is NULL.
using TCustomFunctionEvent = void (*)(void* owner, const TCustomFunctionCall& call,
                                      std::vector<std::uint8_t>& result);
// Appends the definitions (the engine keeps at most 1023).
using TFunctionListEvent = void (*)(void* owner, std::vector<TCustomFunctionDef>& functions);
// Kinds 0 to 5: before/after insert, update, delete.
using TTriggerEvent = void (*)(void* owner, int kind, TDataSession* session, const void* oldRecord,
                               const void* newRecord, std::int32_t recordNumber, TCursorServices* cursor,
                               TDataDirectory* database);
// Kinds 0 insert, 1 update, 3 delete; the routine may set the action to 1
// (abort silently) or 2 (retry).
using TErrorEvent = void (*)(void* owner, int kind, TDataSession* session, std::uint8_t& action,
                             const std::exception& error, const void* record, std::int32_t recordNumber,
                             TCursorServices* cursor, TDataDirectory* database);

struct TEngineHooks {
  THook<TCryptoInitEvent> CryptoInit;
  THook<TCryptoBlockEvent> EncryptBlock;
  THook<TCryptoBlockEvent> DecryptBlock;
  THook<TCryptoResetEvent> CryptoReset;
  THook<TCompressEvent> Compress;
  THook<TDecompressEvent> Decompress;
  THook<TTextIndexFilterEvent> TextIndexFilter;
  THook<TTextIndexTokenFilterEvent> TextIndexTokenFilter;
  THook<TCustomFunctionEvent> CustomFunction;
  THook<TFunctionListEvent> FunctionList;
  THook<TTriggerEvent> Trigger;
  THook<TErrorEvent> ErrorEvent;
};

// Wipes and frees a cipher context block; nothing for null.
void FreeCipherContext(void*& context, std::uint32_t size);

}  // namespace pictova::db
