/*
 * Implements the database binding of TVellumDBDataSet. The dataset holds its database through a
 * bit mask of uses, and the database is opened through the engine's session the moment the first
 * bit is set. It is given back to its session when the last bit clears. Opening and closing the
 * cursor hold bit duOpen around the base class's cursor work. Renaming the database or session is
 * allowed only while the dataset is inactive and no database is held.
 */
#include "db/components/vellum_db_dataset.h"

#include "db/components/component_texts.h"
#include "db/components/database_error.h"
#include "db/components/vellum_database.h"
#include "db/components/vellum_engine.h"
#include "db/components/vellum_session.h"

namespace pictova::db {

TVellumDBDataSet::TVellumDBDataSet(TComponent* owner) : TVellumDataSet(owner) {}

TVellumDBDataSet::~TVellumDBDataSet() {
  Close();
  // A table operation cut short by an exception gives its hold back there;
  // nothing may keep the database counted once the dataset is gone.
  if (database_ != nullptr) {
    // Any other held bits are dropped by forcing the mask to just duOpen, so clearing that one bit
    // below empties the mask and unregisters the dataset. For example, bits 0 and 3 (mask 9)
    // become 1, then 0.
    databaseUse_ = 1;
    SetDatabaseUse(duOpen, false);
  }
}

void TVellumDBDataSet::SetDatabaseName(const std::string& name) {
  // The comparison is made after conversion, so "data\\main" and "data/main" count as the same
  // name and cause no change.
  const std::string value = ToForwardSlashes(name);
  if (value == databaseName_) return;
  CheckInactive();
  BeforeBindingChange();
  // An inactive dataset can still hold its database through a table-operation or definition bit. A
  // rename then fails after BeforeBindingChange has already run.
  if (database_ != nullptr) DatabaseError(txtDatabaseOpen);
  databaseName_ = value;
  PropertyChanged();
}

void TVellumDBDataSet::SetSessionName(const std::string& name) {
  if (name == sessionName_) return;
  CheckInactive();
  BeforeBindingChange();
  sessionName_ = name;
  PropertyChanged();
}

bool TVellumDBDataSet::SetDatabaseUse(int bit, bool on) {
  // Bit 3 gives mask 8. Only the first set bit (mask going from 0) opens the database; setting
  // more bits only adds to the mask.
  const std::uint16_t mask = static_cast<std::uint16_t>(1u << bit);
  const bool was = (databaseUse_ & mask) != 0;
  if (on && !was) {
    if (databaseUse_ == 0) {
      // Reconciling runs before the lookup, so a database first bound to the default session can
      // be found under its own session.
      ReconcileSessionDatabase();
      database_ = &OpenDatabase();
      database_->RegisterClient(this);
    }
    databaseUse_ |= mask;
  } else if (!on && was) {
    databaseUse_ &= static_cast<std::uint16_t>(~mask);
    if (databaseUse_ == 0 && database_ != nullptr) {
      TVellumDatabase* database = database_;
      // The field is cleared before the database is told. A call back into this dataset during
      // unregistering or closing then finds no database held.
      database_ = nullptr;
      database->UnRegisterClient(this);
      if (TVellumSession* session = database->Session()) session->CloseDatabase(*database);
    }
  }
  return was;
}

TVellumDatabase& TVellumDBDataSet::OpenDatabase() {
  return TVellumEngine::Current().GetSession(sessionName_).OpenDatabase(databaseName_);
}

void TVellumDBDataSet::ReconcileSessionDatabase() {
  if (sessionName_.empty() || databaseName_.empty()) return;
  TVellumEngine& engine = TVellumEngine::Current();
  TVellumSession* session = engine.FindSession(sessionName_);
  TVellumSession* fallback = engine.FindSession({});
  // Nothing is done when the named session is missing, is the default session itself, or already
  // has the database.
  if (session == nullptr || session == fallback || session->FindDatabase(databaseName_) != nullptr) return;
  TVellumDatabase* database = fallback != nullptr ? fallback->FindDatabase(databaseName_) : nullptr;
  // A database bound to the default session before its own session existed.
  if (database != nullptr) database->RebindSession();
}

void TVellumDBDataSet::CloseForDatabase() { Close(); }

void TVellumDBDataSet::OpenCursor() {
  // The database must be held before the base class makes the cursor, and it is released only
  // after the cursor is gone.
  SetDatabaseUse(duOpen, true);
  TVellumDataSet::OpenCursor();
}

void TVellumDBDataSet::CloseCursor() {
  TVellumDataSet::CloseCursor();
  SetDatabaseUse(duOpen, false);
}

}  // namespace pictova::db
