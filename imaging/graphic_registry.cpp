/*
 * Keeps a process-wide list of TGraphicFormat entries guarded by a shared_mutex: registering and
 * clearing take it exclusively, while look-ups and copying the list share it. A file name's
 * extension is upper-cased and matched against the list from the front, so the earliest
 * registration of an extension wins.
 */
#include "imaging/graphic_registry.h"

#include <mutex>
#include <shared_mutex>

#include "imaging/errors.h"

namespace pictova::imaging {

namespace {

struct Registry {
  std::shared_mutex lock;
  std::vector<TGraphicFormat> formats;
};

Registry& TheRegistry() {
  // A function-local static, built on first use, whether that use is a registration or a look-up.
  static Registry registry;
  return registry;
}

// Only ASCII a to z change; every other byte is kept as it is.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The extension as written, dot included; "" when the name has none.
std::string ExtensionWithDot(const std::string& file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string::npos) return "";
  // A dot followed by a slash belongs to a directory; for example, "dir.v1/file" has no extension.
  if (file_name.find('/', dot) != std::string::npos) return "";
  return file_name.substr(dot);
}

}  // namespace

void RegisterGraphicClass(const std::string& extension, const std::string& description,
                          const TGraphicClass& graphic_class) {
  std::string ext = extension;
  // One leading dot is dropped, so ".bmp" and "bmp" register the same key.
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  Registry& r = TheRegistry();
  std::unique_lock guard(r.lock);
  r.formats.push_back(TGraphicFormat{Upper(ext), description, &graphic_class});
}

const TGraphicClass* GraphicClassForFile(const std::string& file_name) {
  const std::string with_dot = ExtensionWithDot(file_name);
  // A name without an extension is compared whole; for example, "png" looks up "PNG".
  const std::string key = Upper(with_dot.empty() ? file_name : with_dot.substr(1));
  Registry& r = TheRegistry();
  std::shared_lock guard(r.lock);
  for (const TGraphicFormat& f : r.formats) {
    if (f.extension == key) return f.graphic_class;
  }
  return nullptr;
}

std::unique_ptr<TDibGraphic> CreateGraphicForFile(const std::string& file_name) {
  const TGraphicClass* graphic_class = GraphicClassForFile(file_name);
  if (graphic_class == nullptr) {
    throw EZuzezeriError(FormatMessage(
        "Graphic files of %s format are not supported or not registered", ExtensionWithDot(file_name)));
  }
  return graphic_class->create();
}

std::vector<TGraphicFormat> RegisteredGraphicFormats() {
  Registry& r = TheRegistry();
  std::shared_lock guard(r.lock);
  // Returns a copy made under the lock, so callers iterate over it without holding the lock.
  return r.formats;
}

void ClearGraphicClassRegistry() {
  Registry& r = TheRegistry();
  std::unique_lock guard(r.lock);
  r.formats.clear();
}

}  // namespace pictova::imaging
