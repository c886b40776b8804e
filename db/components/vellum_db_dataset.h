#pragma once
// TVellumDBDataSet: a cursor-backed dataset bound by name to a session
// (SessionName; empty for the default session) and a database
// (DatabaseName: a database component's name or a folder path). It holds
// its database, through the session, while any of its database-use bits is
// set: bit 0 while open, bits 3 to 5 while a table component runs a table
// operation or reads its definitions. Closing the database closes the
// dataset (CloseForDatabase).
//
// Failures: "Cannot perform this operation on an open dataset" for a
// rename of an active dataset, "Cannot perform this operation on an open
// database" while the database is held, "Session name '%s' is not valid"
// when the named session does not exist as the database is needed.

#include <cstdint>
#include <string>

#include "db/components/vellum_dataset.h"

namespace pictova::db {

class TVellumDatabase;
class TVellumSession;

// Database-use bits.
inline constexpr int duOpen = 0;
inline constexpr int duPrepared = 1;
inline constexpr int duTableOperation = 3;
inline constexpr int duFieldDefs = 4;
inline constexpr int duIndexDefs = 5;

class TVellumDBDataSet : public TVellumDataSet {
 public:
  explicit TVellumDBDataSet(TComponent* owner);
  ~TVellumDBDataSet() override;

  const std::string& DatabaseName() const { return databaseName_; }
  // "\" becomes "/".
  void SetDatabaseName(const std::string& name);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& name);
  TVellumDatabase* Database() const { return database_; }

  // Sets or clears one database-use bit; the first bit set opens the
  // database through the session, the last cleared gives it back.
  // Returns the bit's previous value.
  virtual bool SetDatabaseUse(int bit, bool on);
  // The database closes: the dataset closes with it.
  virtual void CloseForDatabase();

 protected:
  void OpenCursor() override;
  void CloseCursor() override;
  std::uint16_t DatabaseUseBits() const { return databaseUse_; }
  // A property the definitions depend on changed.
  virtual void PropertyChanged() {}
  // DatabaseName or SessionName is about to change (a query gives its
  // prepared statement back first).
  virtual void BeforeBindingChange() {}

  // Holds a database-use bit for a scope.
  class TDatabaseUse {
   public:
    TDatabaseUse(TVellumDBDataSet& dataSet, int bit) : dataSet_(dataSet), bit_(bit), was_(dataSet.SetDatabaseUse(bit, true)) {}
    ~TDatabaseUse() {
      if (!was_) dataSet_.SetDatabaseUse(bit_, false);
    }
    TDatabaseUse(const TDatabaseUse&) = delete;
    TDatabaseUse& operator=(const TDatabaseUse&) = delete;

   private:
    TVellumDBDataSet& dataSet_;
    int bit_;
    bool was_;
  };

 private:
  void ReconcileSessionDatabase();
  TVellumDatabase& OpenDatabase();

  std::string databaseName_;
  std::string sessionName_;
  std::uint16_t databaseUse_ = 0;
  TVellumDatabase* database_ = nullptr;
};

}  // namespace pictova::db
