// Whole-table transfers of a dataset (delimited text, table streams) and
// its linked-copy mode.
//
// Transfers into the table run in a transaction of that table when none is
// running, so that a failed or cancelled one leaves no record of it behind;
// transfers out of it write a new file or a new stream content only once
// they went through.

#include "db/components/component_texts.h"
#include "db/components/database_error.h"
#include "db/components/vellum_dataset.h"

namespace pictova::db {

TCursorLink::TProgress TVellumDataSet::Adapter(TVellumDataSet& dataSet, const TProgressEvent& event) {
  return [&dataSet, &event](int percent) {
    if (event) event(dataSet, percent);
  };
}

namespace {

// The cursor's fields of a transfer: every field without names; else the
// one of each name, where a name the cursor lacks is skipped (null) or its
// error (9985).
std::vector<const TFieldDescriptor*> TransferFields(TCursorLink& cursor, const std::vector<std::string>* names,
                                                    bool skipUnknown) {
  std::vector<const TFieldDescriptor*> fields;
  if (names == nullptr) {
    for (int n = 1; n <= cursor.FieldCount(); ++n) fields.push_back(&cursor.Field(n));
    return fields;
  }
  for (const std::string& name : *names) {
    fields.push_back(skipUnknown && !cursor.FieldExists(name) ? nullptr : &cursor.FieldByName(name));
  }
  return fields;
}

}  // namespace

template <class Work>
auto TVellumDataSet::AppendAllOrNothing(TCursorLink& cursor, Work&& work) {
  const bool own = cursor.StartOwnTransaction();
  // The dataset's buffers follow what its table holds now.
  const auto reposition = [&] {
    if (!Active() || &cursor != cursor_.get()) return;
    CursorPosChanged();
    UpdateCursorPos();
    Resync();
  };
  try {
    auto result = work();
    if (own) cursor.CommitOwnTransaction();
    reposition();
    return result;
  } catch (...) {
    try {
      if (own) cursor.RollbackOwnTransaction();
      reposition();
    } catch (const std::exception&) {
      // The transfer's failure is the one reported.
    }
    throw;
  }
}

std::int32_t TVellumDataSet::ImportFromTextFile(TCursorLink& cursor, const std::string& fileName, char delimiter,
                                                bool readHeaders, const std::vector<std::string>* fieldNames,
                                                const std::string& dateFormat, const std::string& timeFormat,
                                                char decimalSeparator) {
  if (Active()) CheckBrowseMode();
  // With headers the file names its columns; a listed name the table lacks
  // skips its column.
  std::vector<const TFieldDescriptor*> fields;
  if (!readHeaders) fields = TransferFields(cursor, fieldNames, true);
  return AppendAllOrNothing(cursor, [&] {
    return cursor.ImportTable(fileName, delimiter, readHeaders, fields, dateFormat, timeFormat, decimalSeparator,
                              Adapter(*this, OnImportProgress));
  });
}

std::int32_t TVellumDataSet::ExportToTextFile(TCursorLink& cursor, const std::string& fileName, char delimiter,
                                              bool writeHeaders, const std::vector<std::string>* fieldNames,
                                              const std::string& dateFormat, const std::string& timeFormat,
                                              char decimalSeparator) {
  if (Active()) CheckBrowseMode();
  const std::vector<const TFieldDescriptor*> fields = TransferFields(cursor, fieldNames, false);
  const auto reposition = [&] {
    if (!Active() || &cursor != cursor_.get()) return;
    CursorPosChanged();
    UpdateCursorPos();
  };
  try {
    const std::int32_t written = cursor.ExportTable(fileName, delimiter, writeHeaders, fields, dateFormat, timeFormat,
                                                    decimalSeparator, Adapter(*this, OnExportProgress));
    reposition();
    return written;
  } catch (...) {
    reposition();
    throw;
  }
}

void TVellumDataSet::LoadFromStreamData(TCursorLink& cursor, TStream& stream) {
  if (Active()) CheckBrowseMode();
  const std::vector<std::uint8_t> block = stream.ReadAll();
  AppendAllOrNothing(cursor, [&] {
    cursor.LoadFromStream(block, Adapter(*this, OnLoadFromStreamProgress));
    return 0;
  });
}

void TVellumDataSet::SaveToStreamData(TCursorLink& cursor, TStream& stream) {
  if (Active()) CheckBrowseMode();
  std::vector<std::uint8_t> block;
  try {
    cursor.SaveToStream(block, Adapter(*this, OnSaveToStreamProgress));
  } catch (...) {
    if (Active() && &cursor == cursor_.get()) CursorPosChanged();
    throw;
  }
  stream.SetSize(0);
  stream.SetPosition(0);
  if (!block.empty()) stream.Write(block.data(), static_cast<std::int64_t>(block.size()));
  if (Active() && &cursor == cursor_.get()) {
    CursorPosChanged();
    UpdateCursorPos();
  }
}

// Linked-copy mode.

void TVellumDataSet::TCopyLink::ActiveChanged() {
  if (Active()) return;
  dataSet_.copySource_ = nullptr;
  SetDataSet(nullptr);
}

void TVellumDataSet::SetCopySource(TVellumDataSet* source) {
  if (source == this) DatabaseError(txtCircularDataLink);
  if (source == nullptr) {
    copyLink_.SetDataSet(nullptr);
    copySource_ = nullptr;
    return;
  }
  CheckActive();
  source->CheckActive();
  CheckBrowseMode();
  copyLink_.SetDataSet(source);
  copySource_ = source;
  try {
    CopyFromSource();
  } catch (...) {
    copyLink_.SetDataSet(nullptr);
    copySource_ = nullptr;
    throw;
  }
  First();
}

void TVellumDataSet::CopyFromSource() {
  TVellumDataSet& source = *copySource_;
  source.CheckBrowseMode();
  source.UpdateCursorPos();
  source.cursor_->Refresh();
  source.CursorPosChanged();
  source.cursor_->CopyTo(*cursor_, Adapter(*this, OnCopyProgress));
  CursorPosChanged();
}

}  // namespace pictova::db
