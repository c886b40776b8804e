/*
 * Holds the user-facing error texts, grouped by the component or feature that raises them. They
 * are inline constexpr char arrays, so every translation unit that includes the header shares one
 * definition. Each placeholder is %s, even where the filled value is a number, so every argument
 * is passed as text. Texts with two placeholders take their values in the order the placeholders
 * appear.
 */
#pragma once
// The fixed texts of the database errors that the components and the
// dataset model raise on misuse. "%s" is filled with a name.

namespace pictova::db {

// Engine component.
inline constexpr char txtEngineActive[] = "Cannot perform this operation when the engine is active";
// Has no placeholder; the text is used as it stands.
inline constexpr char txtEngineExists[] = "An engine component already exists";
inline constexpr char txtSessionNameInvalid[] = "Session name '%s' is not valid";
inline constexpr char txtExtensionEmpty[] = "A table file extension cannot be empty";
// Takes one %s, the value that was too long. The limit of 255 appears only as fixed text here.
inline constexpr char txtSettingTooLong[] = "The value '%s' is longer than 255 characters";

// Session component.
inline constexpr char txtSessionActive[] = "Cannot perform this operation on an active session";
inline constexpr char txtSessionInactive[] = "Cannot perform this operation on an inactive session";
inline constexpr char txtAutoSessionActive[] = "Cannot perform this operation on the active auto-session";
inline constexpr char txtSessionNameExists[] = "Session name '%s' already exists";
inline constexpr char txtSessionNameMissing[] = "Session name is missing";
inline constexpr char txtAutoSessionExists[] = "This auto-session already exists";
inline constexpr char txtAutoSessionOnly[] = "The active auto-session can be the only active session";

// Database component.
inline constexpr char txtDatabaseOpen[] = "Cannot perform this operation on an open database";
inline constexpr char txtDatabaseClosed[] = "Cannot perform this operation on a closed database";
// Takes the rejected database name as its only %s.
inline constexpr char txtDatabaseNameInvalid[] = "Database name '%s' is not valid";
inline constexpr char txtDatabaseNameExists[] = "Database name '%s' already exists";
inline constexpr char txtDatabaseNameMissing[] = "Database name is missing";
// The %s is a database name; the message's own quotes surround it.
inline constexpr char txtInTransaction[] = "Database '%s' already has an active transaction";
inline constexpr char txtNoTransaction[] = "Database '%s' has no active transaction";

// Table component.
inline constexpr char txtMissingTableName[] = "Missing table name";
inline constexpr char txtOnePrimaryIndex[] = "Only one primary index allowed per table";
// The %s holds the field list as one text.
inline constexpr char txtNoIndexForFields[] = "No index for fields '%s'";

// Field and index definitions.
inline constexpr char txtInvalidFieldSize[] = "Invalid field size";
inline constexpr char txtFieldNameMissing[] = "Field name missing";
inline constexpr char txtFieldNotFound[] = "Field '%s' not found";
inline constexpr char txtDuplicateIndexName[] = "Duplicate index name '%s'";
inline constexpr char txtIndexNotFound[] = "Index '%s' not found";
// Has no %s and reads as a name rather than a message.
inline constexpr char txtPrimaryIndexName[] = "<Primary>";

// Datasets.
inline constexpr char txtDataSetOpen[] = "Cannot perform this operation on an open dataset";
inline constexpr char txtDataSetClosed[] = "Cannot perform this operation on a closed dataset";
inline constexpr char txtDataSetEmpty[] = "Cannot perform this operation on an empty dataset";
inline constexpr char txtDataSetReadOnly[] = "Cannot modify a read-only dataset";
inline constexpr char txtNotEditing[] = "Dataset not in edit or insert mode";
inline constexpr char txtCreateCursorFailed[] = "Error creating table handle";
inline constexpr char txtNotInEditMode[] = "Table is not in edit or insert mode";
inline constexpr char txtFieldReadOnly[] = "Field '%s' cannot be modified";
inline constexpr char txtFieldRequired[] = "Field '%s' must have a value";
inline constexpr char txtFieldValueInvalid[] = "Invalid value for field '%s'";
inline constexpr char txtInvalidTypecast[] = "Invalid class typecast";
// The byte limit is part of the fixed text, so changing the limit means changing this string too.
inline constexpr char txtBlobTooLarge[] = "Blob field '%s' cannot hold more than 2,147,483,647 bytes";
// Takes two %s: the field name first, then the byte size as text.
inline constexpr char txtFieldValueTooLong[] = "Value of field '%s' is longer than its %s bytes";

// Filters, keys and search.
inline constexpr char txtFieldIndexOutOfRange[] = "Field index out of range";
inline constexpr char txtCannotAccessIndexField[] = "Cannot access index field '%s'";
inline constexpr char txtNoLocateFields[] = "No fields specified for locate";
// Has no placeholder, so the field count is not part of the message.
inline constexpr char txtTooManyLocateFields[] = "Too many fields for locate";
inline constexpr char txtBlobLocateField[] = "Blob field '%s' not allowed in locate or lookup";

// Custom functions.
inline constexpr char txtFunctionNotFound[] = "Function '%s' not found";
inline constexpr char txtNoFunctionResultType[] = "No function result type for function '%s'";
inline constexpr char txtFunctionParamTypeMissing[] = "Function parameter data type missing for function '%s'";
// Takes the function name; the limit of 128 is fixed text.
inline constexpr char txtFunctionNameTooLong[] = "The function name '%s' is longer than 128 characters";
// The limit of 64 parameters is fixed text; the %s is the function name.
inline constexpr char txtFunctionTooManyParams[] = "Function '%s' has more than 64 parameters";

// Parameters and queries.
inline constexpr char txtParamNotFound[] = "Parameter '%s' not found";
inline constexpr char txtNoParamType[] = "No parameter type for parameter '%s'";
inline constexpr char txtFieldUnknownType[] = "Field '%s' is of an unknown type";
inline constexpr char txtFieldUnsupportedType[] = "Field '%s' is of an unsupported type";
inline constexpr char txtParamValueInvalid[] = "Invalid value for parameter '%s'";
// Has no placeholder; the limit of 65,536 bytes is written into the text.
inline constexpr char txtParamValuesTooLarge[] = "The parameter values of one statement exceed 65,536 bytes";
inline constexpr char txtNoSqlStatement[] = "No SQL statement available";
inline constexpr char txtCircularDataLink[] = "Circular data links are not allowed";
// Takes two %s, line then column, both passed as text.
inline constexpr char txtUnnamedParam[] = "Parameter reference without a name at line %s, column %s";
// Takes two %s: the number of references first, then the number of values.
inline constexpr char txtParamCountMismatch[] = "The statement has %s parameter references but %s parameter values";

}  // namespace pictova::db
