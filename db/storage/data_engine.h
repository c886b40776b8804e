#pragma once
// TDataEngine: the process-wide root of the database engine. It holds the
// engine settings, the signature and its digest, the locales, the sessions,
// the two tables of open files (disk and in-memory), the last-error context
// and the replaceable hooks. It starts no thread.
//
// One engine exists per process, made and owned by the engine component,
// which registers it with SetDataEngine; GetDataEngine returns it. An engine
// made while none is registered registers itself, and the registered engine
// unregisters itself when destroyed. Tests may make further engines: each
// has its own file tables (and so opens its own system handles). Settings
// are written only while the engine is inactive and read without a lock
// afterwards. The session list, each file table and the error context have
// critical sections of their own; everything else is safe to call from any
// thread.
//
// Failures: RaiseError throws EVellumEngineError; the file-table operations
// return negated engine codes (never throw, short of memory); the hooks turn
// compression failures into 15001/15002; the copies return the negated code
// of a file they could not create or open and raise read, write and format
// failures.

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "db/core/critical_section.h"
#include "db/core/locale_id.h"
#include "db/core/locale_string_list.h"
#include "db/core/md5.h"
#include "db/core/string_routines.h"
#include "db/storage/custom_functions.h"
#include "db/storage/data_locale.h"
#include "db/storage/engine_error.h"
#include "db/storage/engine_hooks.h"
#include "db/storage/engine_settings.h"
#include "db/storage/format_settings.h"

namespace pictova::db {

class TBaseFile;
class TDataSession;
class TFileTable;

// Progress of a file copy: percent 0 to 100.
using TCopyProgressEvent = void (*)(void* owner, const std::string& fileName, int percent);

class TDataEngine : public TDataEngineSettings {
 public:
  TDataEngine();
  ~TDataEngine();
  TDataEngine(const TDataEngine&) = delete;
  TDataEngine& operator=(const TDataEngine&) = delete;

  // Lifecycle.
  bool Active() const { return active_; }
  void Activate(const std::string& lockFileName);
  // The servers of a server engine; a client engine (the only kind here)
  // has none, so both do nothing.
  void StartAdminServer() {}
  void StartMainServer() {}
  // Frees the custom functions and every file of both file tables: call it
  // once every engine file is closed (sessions close theirs when freed).
  void Deactivate();
  bool RunsOnWindows95() const { return runsOnWindows95_; }
  const TEngineLimits& Limits() const { return limits_; }
  // A number in 0 .. range - 1 from the generator seeded at activation.
  std::uint32_t Random(std::uint32_t range);

  // The engine lock, held while the process-wide format settings are
  // replaced.
  void Lock() { OSEnterCriticalSection(engineLock_); }
  void Unlock() { OSLeaveCriticalSection(engineLock_); }

  const std::string& EngineSignature() const { return engineSignature_; }
  void SetEngineSignature(const std::string& signature);
  const TMD5Digest& SignatureDigest() const { return signatureDigest_; }
  // The digest of the engine's default signature text.
  static const TMD5Digest& DefaultSignatureDigest();

  // Locales (engine_locales.cpp).
  void LoadLocales();
  const std::vector<std::unique_ptr<TDataLocale>>& Locales() const { return locales_; }
  bool IsValidLocaleID(TLocaleID id) const;
  bool LocaleNameExists(const std::string& name) const;
  TLocaleID FindLocaleByName(const std::string& name) const;
  void GetLocaleSortTable(TLocaleID id, TLocaleSortTable& table) const;
  void GetLocaleFormatSettings(TLocaleID id, TFormatSettings& settings) const;
  void SaveFormatSettings(TFormatSettings& settings) const;
  void RestoreFormatSettings(const TFormatSettings& settings);
  static bool IsKnownTableVersion(std::uint8_t version);
  static std::string GetTableVersionText(std::uint8_t version);

  // Sessions.
  TDataSession* CreateSession();
  void CreateSession(TDataSession*& session) { session = CreateSession(); }
  void FreeSession(TDataSession* session);
  void FreeAllSessions();
  std::size_t SessionCount() const;

  // Errors (engine_errors.cpp). The names of `context` are copied; its code
  // and error numbers are replaced.
  [[noreturn]] void RaiseError(std::uint16_t code, TEngineErrorContext context);
  [[noreturn]] void RaiseError(std::uint16_t code, const std::string& tableName = {});
  // Every context item in the context's order; empty texts and zeros for
  // what does not apply.
  [[noreturn]] void RaiseError(std::uint16_t code, const std::string& serverAddress, const std::string& userName,
                               const std::string& databaseName, const std::string& tableName,
                               const std::string& fieldName, const std::string& indexName,
                               const std::string& messageText, const std::string& procedureName,
                               const std::string& eventName, std::int32_t line, std::int32_t column);
  // The items the local layers fill: table, database, field, index,
  // message, line and column.
  [[noreturn]] void RaiseError(std::uint16_t code, const std::string& tableName, const std::string& databaseName,
                               const std::string& fieldName, const std::string& indexName,
                               const std::string& messageText, std::int32_t line, std::int32_t column);
  // Notes the thread's pending platform error for the next raise on this
  // thread and returns its engine code.
  std::uint16_t NoteOSError();
  // The code's text filled from the last-error context.
  std::string GetErrorMessage(std::uint16_t code) const;
  void GetErrorMessage(std::uint16_t code, std::string& text) const { text = GetErrorMessage(code); }
  static std::uint32_t GetExceptionErrorCode(const std::exception& error);
  TEngineErrorContext LastErrorContext() const;
  void SetErrorContext(const TEngineErrorContext& context);
  void ClearErrorContext();

  // File tables (engine_files.cpp). Results below 0 are negated codes.
  bool FindFile(const std::string& name, bool inMemory, int& index) const;
  bool FileExists(const std::string& name, bool inMemory) const;
  std::int32_t CreateFile(const std::string& name, bool inMemory, bool temporary, bool hidden, TBaseFile*& file,
                          bool durable = true);
  std::int32_t OpenFile(const std::string& name, bool inMemory, bool hidden, bool temporary, bool exclusive,
                        bool& readOnly, bool& attributeReadOnly, TBaseFile*& file);
  std::int32_t CloseFile(TBaseFile* file, bool inMemory, std::int32_t handle);
  std::int32_t RenameFile(const std::string& name, bool inMemory, const std::string& newName);
  std::int32_t DeleteFile(const std::string& name, bool inMemory);
  void ListFiles(bool inMemory, const std::string& mask, std::vector<std::string>& list, bool keepExtensions) const;
  std::string MakeUniqueFileName(const std::string& directory, const std::string& extension, bool inMemory) const;
  std::size_t FileCount(bool inMemory) const;

  // Hooks (engine_hooks.cpp): a null routine restores the default.
  const TEngineHooks& Hooks() const { return hooks_; }
  void SetCryptoInitEvent(void* owner, TCryptoInitEvent routine);
  void SetEncryptBlockEvent(void* owner, TCryptoBlockEvent routine);
  void SetDecryptBlockEvent(void* owner, TCryptoBlockEvent routine);
  void SetCryptoResetEvent(void* owner, TCryptoResetEvent routine);
  void SetCompressEvent(void* owner, TCompressEvent routine);
  void SetDecompressEvent(void* owner, TDecompressEvent routine);
  void SetTextIndexFilterEvent(void* owner, TTextIndexFilterEvent routine);
  void SetTextIndexTokenFilterEvent(void* owner, TTextIndexTokenFilterEvent routine);
  void SetCustomFunctionEvent(void* owner, TCustomFunctionEvent routine);
  void SetFunctionListEvent(void* owner, TFunctionListEvent routine);
  void SetTriggerEvent(void* owner, TTriggerEvent routine);
  void SetErrorEvent(void* owner, TErrorEvent routine);

  // Encryption. The context comes from CryptoInit (free it with
  // FreeCipherContext); the buffer routines encipher the whole 8-byte
  // blocks from the start and then reset the chaining, so every buffer
  // stands alone.
  void CryptoInit(const void* key, std::uint32_t keyLength, std::uint32_t& contextSize, void*& context);
  void EncryptBlock(void* context, void* block);
  void DecryptBlock(void* context, void* block);
  void CryptoReset(void* context);
  void EncryptBuffer(void* context, void* buffer, std::uint32_t length);
  void DecryptBuffer(void* context, void* buffer, std::uint32_t length);

  // Compression: one complete zlib stream (or the hook's form). Failures
  // raise 15001 / 15002; a result longer than maxLength is a failure.
  void Compress(const void* buffer, std::uint32_t length, int level, std::vector<std::uint8_t>& result);
  void Decompress(const void* buffer, std::uint32_t length, std::vector<std::uint8_t>& result,
                  std::uint32_t maxLength = 0xFFFFFFFFu);
  // Whether Decompress would take the buffer; the default keeps none of the
  // output as it goes.
  bool Decompresses(const void* buffer, std::uint32_t length, std::uint32_t maxLength = 0xFFFFFFFFu);
  // Whether the bytes can begin the default compression's form (a zlib
  // header); false under a decompression hook, whose form is not known.
  bool BeginsDefaultCompressedForm(const std::uint8_t* bytes, std::uint32_t length) const;

  // Text indexing (text_index.cpp).
  std::string DoTextIndexFilter(const std::string& tableName, const std::string& fieldName, const std::string& text);
  bool DoTextIndexTokenFilter(const std::string& tableName, const std::string& fieldName, const std::string& word);
  void SplitTextIndexWords(const std::string& tableName, const std::string& fieldName, bool wildcards,
                           bool countMode, const TCharSet& includeChars, const TCharSet& spaceChars,
                           TLocaleStringList& words, std::size_t length, const char* text);
  static void GetDefaultTextIndexParams(TLocaleStringList& stopWords, TCharSet& includeChars, TCharSet& spaceChars);

  // Custom functions (engine_hooks.cpp).
  void LoadCustomFunctions();
  const TCustomFunctionDef* FindCustomFunction(const std::string& name) const;
  void CallCustomFunction(const TCustomFunctionCall& call, std::vector<std::uint8_t>& result);
  void FreeCustomFunctions();
  std::size_t CustomFunctionCount() const { return customFunctions_.size(); }

  // Triggers and error events (engine_hooks.cpp).
  void FireTrigger(int kind, TDataSession* session, const void* oldRecord, const void* newRecord,
                   std::int32_t recordNumber, TCursorServices* cursor, TDataDirectory* database);
  void FireErrorEvent(int kind, TDataSession* session, std::uint8_t& action, const std::exception& error,
                      const void* record, std::int32_t recordNumber, TCursorServices* cursor,
                      TDataDirectory* database);

  // File copies (file_copy.cpp), holding both files' access locks.
  std::int32_t CopyFileToNew(TBaseFile* source, std::int32_t sourceHandle, int progressStep,
                             TCopyProgressEvent progress, void* owner, int level, const std::string& targetName,
                             bool targetInMemory);
  std::int32_t CopyFileFrom(TBaseFile* target, std::int32_t targetHandle, int progressStep,
                            TCopyProgressEvent progress, void* owner, const std::string& sourceName,
                            bool sourceInMemory);
  void CopyFileToOpen(TBaseFile* source, std::int32_t sourceHandle, int progressStep, TCopyProgressEvent progress,
                      void* owner, int level, TBaseFile* target, std::int32_t targetHandle);
  void CopyFileFromOpen(TBaseFile* target, std::int32_t targetHandle, int progressStep,
                        TCopyProgressEvent progress, void* owner, std::int64_t length, TBaseFile* source,
                        std::int32_t sourceHandle);
  void SkipFileInOpen(TBaseFile* source, std::int32_t sourceHandle, std::int64_t length);

 private:
  TFileTable& Table(bool inMemory) const;

  bool active_ = false;
  TCriticalSection* engineLock_ = nullptr;
  bool runsOnWindows95_ = false;
  TCriticalSection* errorLock_ = nullptr;
  TEngineErrorContext lastError_;
  std::vector<std::unique_ptr<TDataLocale>> locales_;
  TEngineLimits limits_;
  std::unique_ptr<TFileTable> physicalFiles_;
  std::unique_ptr<TFileTable> memoryFiles_;
  std::string engineSignature_;
  TMD5Digest signatureDigest_{};
  std::vector<TCustomFunctionDef> customFunctions_;
  TEngineHooks hooks_;
  TCriticalSection* sessionLock_ = nullptr;
  std::vector<TDataSession*> sessions_;
  std::mutex randomLock_;
  std::minstd_rand random_;
};

// The process's engine (null before one is made or registered).
// Registering also routes the expression language's errors, custom
// functions and table data extension to the engine (engine_core_services.h);
// null, which the registered engine's destructor sets, restores their
// defaults.
TDataEngine* GetDataEngine();
void SetDataEngine(TDataEngine* engine);

}  // namespace pictova::db
