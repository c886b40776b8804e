#pragma once
// Custom SQL functions: the engine component's Functions collection
// declares functions that SQL text may call by name, each with a result
// type and typed parameters. The engine asks for the table when it
// activates (BuildDescriptors); a call raises the engine component's
// OnCustomFunction with the arguments as a TVellumParams list and takes
// the handler's variant as the result (DispatchCustomFunction).
//
// Definitions change only while the engine is inactive ("Cannot perform
// this operation when the engine is active"). Functions that share a name
// share the first one's result type. The collection belongs to the engine
// component; its items belong to it.
//
// Failures: "Function '%s' not found", "No function result type for
// function '%s'", "Function parameter data type missing for function
// '%s'", and refusals of names longer than 128 characters and of more
// than 64 parameters, which the engine's definition records cannot hold.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/components/field_type.h"
#include "db/components/variant.h"
#include "db/storage/custom_functions.h"

namespace pictova::db {

class TVellumEngine;
class TVellumFunction;
class TVellumParams;

class TVellumFunctionParam {
 public:
  explicit TVellumFunctionParam(TVellumFunction& function) : function_(&function) {}
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType type);
  void Assign(const TVellumFunctionParam& source);

 private:
  friend class TVellumFunctionParams;
  TVellumFunction* function_;
  TFieldType dataType_ = ftUnknown;
};

class TVellumFunctionParams {
 public:
  explicit TVellumFunctionParams(TVellumFunction& function) : function_(function) {}
  int Count() const { return static_cast<int>(items_.size()); }
  TVellumFunctionParam& Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
  TVellumFunctionParam& Add();
  void Clear();
  void Assign(const TVellumFunctionParams& source);

 private:
  TVellumFunction& function_;
  std::vector<std::unique_ptr<TVellumFunctionParam>> items_;
};

class TVellumFunctions;

class TVellumFunction {
 public:
  explicit TVellumFunction(TVellumFunctions& collection) : collection_(&collection), params_(*this) {}
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  std::string DisplayName() const { return name_; }
  // Read and written through the first function of the same name.
  TFieldType ResultType() const;
  void SetResultType(TFieldType type);
  TVellumFunctionParams& Params() { return params_; }
  const TVellumFunctionParams& Params() const { return params_; }
  void SetParams(const TVellumFunctionParams& params);
  void Assign(const TVellumFunction& source);
  // Definition changes need the engine inactive.
  void CheckInactive() const;

 private:
  friend class TVellumFunctions;
  TVellumFunction& Reference() const;

  TVellumFunctions* collection_;
  mutable TVellumFunction* reference_ = nullptr;
  std::string name_;
  TFieldType resultType_ = ftUnknown;
  TVellumFunctionParams params_;
};

class TVellumFunctions {
 public:
  explicit TVellumFunctions(TVellumEngine& engine) : engine_(engine) {}
  TVellumEngine& Engine() const { return engine_; }
  int Count() const { return static_cast<int>(items_.size()); }
  // The item's reference (the first function of its name).
  TVellumFunction& Items(int index) const;
  TVellumFunction& Add();
  void Clear();
  void Assign(const TVellumFunctions& source);
  TVellumFunction* FindFunction(const std::string& name) const;
  TVellumFunction& FunctionByName(const std::string& name) const;

  // The engine's definition records, appended to `records`; answers how
  // many functions there are.
  int BuildDescriptors(std::vector<TCustomFunctionDef>& records) const;

 private:
  friend class TVellumFunction;
  void Changed();

  TVellumEngine& engine_;
  std::vector<std::unique_ptr<TVellumFunction>> items_;
};

// The engine's call of a custom function: the arguments become a
// parameter list for the engine component's handler, and its answer the
// engine's value of the declared result type in `result` (empty for NULL).
void DispatchCustomFunction(TVellumEngine& engine, const TCustomFunctionCall& call, std::vector<std::uint8_t>& result);

}  // namespace pictova::db
