/*
 * Writes an expression tree into one flat byte buffer and reads it back, and renumbers token kinds
 * across a whole tree. Saving runs Layout first, which fills each node's offset fields and totals
 * the size, then TWriter appends the records in the same depth-first order: node, left, right,
 * arguments. Loading walks that order with TReader, which checks every length against the
 * remaining bytes, rebuilds the child and Parent links, and uses the stored offsets only to tell
 * whether a part is present. The downgrade and upgrade pass a 256-entry kind table to Renumber.
 */
#include "db/core/expressions/exp_flat_form.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace pictova::db {

namespace {

// Items per node record; used by RecordSize and by the reader's bound on an argument count.
constexpr int kItemCount = 19;
// Longest ColumnName the reader accepts; Name is bounded only by the buffer.
constexpr std::size_t kMaxNameLength = 255;

// Must match what TWriter::Node appends: a node named "A" with an empty ColumnName and DataSize 4
// takes 76 length bytes plus 40 body bytes, 116 in all.
std::int64_t RecordSize(const TExpToken& node) {
  // Sum of the item bodies plus one 4-byte length per item.
  return 4 * kItemCount + static_cast<std::int64_t>(node.Name.size()) + 1 + 1 + 1 +
         static_cast<std::int64_t>(node.ColumnName.size()) + 2 + 4 + node.DataSize + 1 + 4 + 1 + 1 + 1 + 1 + 1 + 4 + 4 +
         4 + 4;
}

// Sets the offsets of the subtree at `offset` and returns its total size.
std::int64_t Layout(TExpToken& node, std::int64_t offset) {
  // Children start right after this node's own record, which is never empty, so a present child's
  // offset is never 0.
  std::int64_t next = offset + RecordSize(node);
  // Cleared first because the reader treats 0 as "absent"; a stale offset would make it expect a
  // subtree that is not written.
  node.LeftOffset = 0;
  node.RightOffset = 0;
  node.ArgumentsOffset = 0;
  if (node.Left != nullptr) {
    node.LeftOffset = static_cast<std::int32_t>(next);
    next += Layout(*node.Left, next);
  }
  if (node.Right != nullptr) {
    node.RightOffset = static_cast<std::int32_t>(next);
    next += Layout(*node.Right, next);
  }
  // ArgumentsOffset is the start of the first argument that is not null; null entries take no
  // space.
  bool first = true;
  for (TExpToken* argument : node.Arguments) {
    if (argument == nullptr) continue;
    if (first) node.ArgumentsOffset = static_cast<std::int32_t>(next);
    first = false;
    next += Layout(*argument, next);
  }
  // Checked per subtree after its children are placed; the returned size covers this node and
  // everything below it.
  if (next > INT32_MAX) throw std::length_error("expression tree too large for its flat form");
  return next - offset;
}

class TWriter {
 public:
  explicit TWriter(std::vector<std::uint8_t>& buffer) : buffer_(buffer) {}

  // Each item is a 4-byte little-endian length followed by exactly that many bytes.
  void Item(const void* bytes, std::size_t length) {
    Raw(static_cast<std::uint32_t>(length));
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    buffer_.insert(buffer_.end(), p, p + length);
  }
  // A typed token's DataSize may exceed its buffer before it is evaluated:
  // the bytes it has not got are written as zeros.
  void Value(const TExpToken& node) {
    // For example, DataSize 8 with a capacity of 4 writes the length 8, the 4 held bytes, then 4
    // zero bytes; a negative size is written as 0.
    const std::size_t size = static_cast<std::size_t>(std::max(node.DataSize, 0));
    const std::size_t held = std::min(size, static_cast<std::size_t>(std::max(node.DataCapacity, 0)));
    Raw(static_cast<std::uint32_t>(size));
    if (held > 0) buffer_.insert(buffer_.end(), node.Data, node.Data + held);
    buffer_.insert(buffer_.end(), size - held, 0);
  }
  // Writes the value least significant byte first whatever the host order, as a sizeof(T)-byte
  // item.
  template <class T>
  void Value(T value) {
    std::uint8_t bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
      bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    Item(bytes, sizeof bytes);
  }

  // The field order here is the order TReader::Node expects; changing one side alone makes every
  // later field mismatch its length check.
  void Node(const TExpToken& node) {
    Item(node.Name.data(), node.Name.size());
    Value<std::uint8_t>(node.Kind);
    Value<std::uint8_t>(node.Code);
    Value<std::uint8_t>(node.OptimizeLevel);
    Item(node.ColumnName.data(), node.ColumnName.size());
    // Stored as 16 bits; the reader reinterprets it as signed, so -1 round-trips.
    Value<std::uint16_t>(static_cast<std::uint16_t>(node.FieldNumber));
    Value<std::uint32_t>(static_cast<std::uint32_t>(node.DataSize));
    Value(node);
    Value<std::uint8_t>(node.IsNull);
    Value<std::uint32_t>(node.CompareLength);
    Value<std::uint8_t>(node.CaseInsensitive);
    Value<std::uint8_t>(node.Reserved);
    Value<std::uint8_t>(node.DataType);
    Value<std::uint8_t>(node.SubType);
    Value<std::uint8_t>(node.Scale);
    Value<std::uint32_t>(static_cast<std::uint32_t>(node.LeftOffset));
    Value<std::uint32_t>(static_cast<std::uint32_t>(node.RightOffset));
    Value<std::uint32_t>(static_cast<std::uint32_t>(node.Arguments.size()));
    Value<std::uint32_t>(static_cast<std::uint32_t>(node.ArgumentsOffset));
    if (node.Left != nullptr) Node(*node.Left);
    if (node.Right != nullptr) Node(*node.Right);
    for (const TExpToken* argument : node.Arguments) {
      if (argument != nullptr) Node(*argument);
    }
  }

 private:
  void Raw(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) buffer_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  std::vector<std::uint8_t>& buffer_;
};

// The single failure path for any buffer that does not parse.
[[noreturn]] void Corrupt() { throw std::invalid_argument("corrupt expression tree buffer"); }

// A forward-only cursor over bytes the caller keeps; position_ never passes size_.
class TReader {
 public:
  TReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  TTokenTree Node(int depth) {
    // Bounds recursion so a deeply nested buffer cannot recurse past MaxExpressionDepth.
    if (depth > MaxExpressionDepth) Corrupt();
    TTokenTree node = NewTokenTree();
    node->Name = Text(SIZE_MAX);
    node->Kind = Fixed<std::uint8_t>();
    node->Code = Fixed<std::uint8_t>();
    node->OptimizeLevel = Fixed<std::uint8_t>();
    node->ColumnName = Text(kMaxNameLength);
    node->FieldNumber = static_cast<std::int16_t>(Fixed<std::uint16_t>());
    const std::uint32_t dataSize = Fixed<std::uint32_t>();
    // The size is checked before SetDataSize allocates, and the value item's length must then
    // equal it exactly.
    if (dataSize > MaxExpressionValueSize) Corrupt();
    node->SetDataSize(dataSize);
    const std::size_t valueLength = Length();
    if (valueLength != dataSize) Corrupt();
    std::memcpy(node->Data, Take(valueLength), valueLength);
    node->IsNull = Fixed<std::uint8_t>() != 0;
    node->CompareLength = Fixed<std::uint32_t>();
    node->CaseInsensitive = Fixed<std::uint8_t>() != 0;
    node->Reserved = Fixed<std::uint8_t>() != 0;
    node->DataType = Fixed<std::uint8_t>();
    node->SubType = Fixed<std::uint8_t>();
    node->Scale = Fixed<std::uint8_t>();
    const std::uint32_t leftOffset = Fixed<std::uint32_t>();
    const std::uint32_t rightOffset = Fixed<std::uint32_t>();
    const std::uint32_t count = Fixed<std::uint32_t>();
    const std::uint32_t argumentsOffset = Fixed<std::uint32_t>();
    // Every argument record takes at least 4 bytes per item.
    if (count > (size_ - position_) / (4 * kItemCount) + 1) Corrupt();
    node->Arguments.assign(count, nullptr);
    // Only zero versus non-zero matters; the offset value itself is not compared with the
    // position.
    if (leftOffset != 0) {
      node->Left = Node(depth + 1).release();
      node->Left->Parent = node.get();
    }
    if (rightOffset != 0) {
      node->Right = Node(depth + 1).release();
      node->Right->Parent = node.get();
    }
    if (argumentsOffset != 0) {
      for (std::uint32_t i = 0; i < count; ++i) {
        node->Arguments[i] = Node(depth + 1).release();
        node->Arguments[i]->Parent = node.get();
      }
    } else if (count != 0) {
      Corrupt();
    }
    return node;
  }

  std::size_t Position() const { return position_; }

 private:
  std::size_t Length() {
    const std::uint8_t* p = Take(4);
    return static_cast<std::size_t>(p[0]) | static_cast<std::size_t>(p[1]) << 8 | static_cast<std::size_t>(p[2]) << 16 |
           static_cast<std::size_t>(p[3]) << 24;
  }
  const std::uint8_t* Take(std::size_t count) {
    // Written as a subtraction so the test cannot overflow, which relies on position_ <= size_.
    if (count > size_ - position_) Corrupt();
    const std::uint8_t* p = data_ + position_;
    position_ += count;
    return p;
  }
  template <class T>
  T Fixed() {
    // A fixed field's item must be exactly the field's width.
    if (Length() != sizeof(T)) Corrupt();
    const std::uint8_t* p = Take(sizeof(T));
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return static_cast<T>(value);
  }
  std::string Text(std::size_t limit) {
    const std::size_t length = Length();
    if (length > limit) Corrupt();
    const std::uint8_t* p = Take(length);
    return std::string(reinterpret_cast<const char*>(p), length);
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Post-order over left, right and arguments; null entries are skipped, and each node's Kind is
// looked up once.
void Renumber(TExpToken* root, const std::uint8_t (&map)[256]) {
  if (root == nullptr) return;
  Renumber(root->Left, map);
  Renumber(root->Right, map);
  for (TExpToken* argument : root->Arguments) Renumber(argument, map);
  root->Kind = map[root->Kind];
}

// Starts as the identity so every kind not listed keeps its number.
struct TKindMap {
  std::uint8_t table[256];
  TKindMap(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> changes) {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(i);
    for (const auto& [from, to] : changes) table[from] = to;
  }
};

}  // namespace

std::int32_t SaveTokenTreeToBuffer(TExpToken& root, std::vector<std::uint8_t>& buffer) {
  // Layout must run before writing: it sets the offsets the writer stores and the total used for
  // the reservation.
  const std::int64_t total = Layout(root, 0);
  buffer.clear();
  buffer.reserve(static_cast<std::size_t>(total));
  TWriter(buffer).Node(root);
  root.WritePosition = static_cast<std::int32_t>(buffer.size());
  return static_cast<std::int32_t>(buffer.size());
}

// ReadPosition is the count of bytes the tree used; any bytes after it are not examined.
TTokenTree LoadTokenTreeFromBuffer(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size == 0) Corrupt();
  TReader reader(data, size);
  TTokenTree root = reader.Node(0);
  root->ReadPosition = static_cast<std::int32_t>(reader.Position());
  return root;
}

void DowngradeTokenKinds(TExpToken* root) {
  // Upgrade undoes this for kinds 4 to 8: for example, 4 goes to 12 and back to 4.
  static const TKindMap kMap{{4, 12}, {5, 4}, {6, 5}, {7, 6}, {8, 10}};
  Renumber(root, kMap.table);
}

void UpgradeTokenKinds(TExpToken* root) {
  static const TKindMap kMap{{4, 5}, {5, 6}, {6, 7}, {10, 8}, {12, 4}};
  Renumber(root, kMap.table);
}

}  // namespace pictova::db
