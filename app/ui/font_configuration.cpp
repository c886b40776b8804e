#include "app/ui/font_configuration.h"

#include <dlfcn.h>

#include <QApplication>
#include <QFontDatabase>
#include <QWidget>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace pictova::app::ui {

namespace {

// The families the program's windows name, and Qt's own default family on
// X11, which the toolbar's glyphs are drawn in.
constexpr std::array<const char*, 3> kProgramFamilies = {"MS Sans Serif", "Tahoma", "Sans Serif"};

// Whether the reading thread goes on to fill Qt's font list: only once the
// application object exists, which the GUI thread says; at the wait's end
// it gives up on it.
enum class TListLoad { kUndecided, kLoad, kSkip };
std::mutex g_list_mutex;
std::condition_variable g_list_decided;
TListLoad g_list_load = TListLoad::kUndecided;

void DecideListLoad(TListLoad load) {
  {
    std::lock_guard lock(g_list_mutex);
    if (g_list_load == TListLoad::kUndecided) g_list_load = load;
  }
  g_list_decided.notify_all();
}

// Joined at the latest when the process ends.
struct TReader {
  std::thread thread;
  ~TReader() {
    DecideListLoad(TListLoad::kSkip);
    if (thread.joinable()) thread.join();
  }
};

std::thread& Reader() {
  static TReader reader;
  return reader.thread;
}

// Written by the reading thread before it sets g_resolved; read after.
std::array<std::string, kProgramFamilies.size()> g_families;
std::atomic<bool> g_resolved{false};

// Fontconfig's entry points, taken from the copy Qt loaded (opaque handles;
// the documented C interface).
struct TFontconfig {
  int (*Init)();
  void* (*PatternCreate)();
  int (*PatternAddString)(void*, const char*, const unsigned char*);
  int (*PatternAddInteger)(void*, const char*, int);
  int (*ConfigSubstitute)(void*, void*, int);
  void (*DefaultSubstitute)(void*);
  void* (*FontMatch)(void*, void*, int*);
  int (*PatternGetString)(const void*, const char*, int, unsigned char**);
  void (*PatternDestroy)(void*);
};

constexpr int kFcMatchPattern = 0;
constexpr int kFcResultMatch = 0;
constexpr int kFcSlantRoman = 0;

bool Resolve(void* library, TFontconfig& fc) {
  const auto take = [library](auto& entry, const char* name) {
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(library, name));
    return entry != nullptr;
  };
  return take(fc.Init, "FcInit") && take(fc.PatternCreate, "FcPatternCreate") &&
         take(fc.PatternAddString, "FcPatternAddString") && take(fc.PatternAddInteger, "FcPatternAddInteger") &&
         take(fc.ConfigSubstitute, "FcConfigSubstitute") && take(fc.DefaultSubstitute, "FcDefaultSubstitute") &&
         take(fc.FontMatch, "FcFontMatch") && take(fc.PatternGetString, "FcPatternGetString") &&
         take(fc.PatternDestroy, "FcPatternDestroy");
}

// The family of the best match for `family` in upright style, as Qt asks
// for a family's substitutes; "" when there is none.
std::string MatchedFamily(const TFontconfig& fc, const char* family) {
  void* pattern = fc.PatternCreate();
  if (pattern == nullptr) return {};
  std::string matched;
  if (fc.PatternAddString(pattern, "family", reinterpret_cast<const unsigned char*>(family)) != 0 &&
      fc.PatternAddInteger(pattern, "slant", kFcSlantRoman) != 0 &&
      fc.ConfigSubstitute(nullptr, pattern, kFcMatchPattern) != 0) {
    fc.DefaultSubstitute(pattern);
    int result = -1;
    if (void* match = fc.FontMatch(nullptr, pattern, &result)) {
      unsigned char* name = nullptr;
      if (result == kFcResultMatch && fc.PatternGetString(match, "family", 0, &name) == kFcResultMatch &&
          name != nullptr)
        matched = reinterpret_cast<const char*>(name);
      fc.PatternDestroy(match);
    }
  }
  fc.PatternDestroy(pattern);
  return matched;
}

}  // namespace

void ReadFontConfigurationAhead() {
  if (Reader().joinable()) return;
  void* fontconfig = ::dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (fontconfig == nullptr) return;
  TFontconfig fc{};
  if (!Resolve(fontconfig, fc)) {
    ::dlclose(fontconfig);
    return;
  }
  {
    std::lock_guard lock(g_list_mutex);
    g_list_load = TListLoad::kUndecided;
  }
  Reader() = std::thread([fontconfig, fc] {
    if (fc.Init() != 0) {
      // Each match runs fontconfig's substitution rules; they run side by side.
      std::array<std::thread, kProgramFamilies.size() - 1> helpers;
      for (std::size_t i = 1; i < kProgramFamilies.size(); ++i)
        helpers[i - 1] = std::thread([&fc, i] { g_families[i] = MatchedFamily(fc, kProgramFamilies[i]); });
      g_families[0] = MatchedFamily(fc, kProgramFamilies[0]);
      for (std::thread& helper : helpers) helper.join();
      g_resolved.store(true, std::memory_order_release);
      std::unique_lock lock(g_list_mutex);
      g_list_decided.wait(lock, [] { return g_list_load != TListLoad::kUndecided; });
      const bool load = g_list_load == TListLoad::kLoad;
      lock.unlock();
      // Qt's font list, filled under Qt's own lock: the first text measure
      // and ResolvedFontFamily then find it made.
      if (load) QFontDatabase::families();
    }
    ::dlclose(fontconfig);
  });
}

void LoadFontListAhead() { DecideListLoad(TListLoad::kLoad); }

void AwaitFontConfiguration() {
  DecideListLoad(TListLoad::kSkip);
  if (Reader().joinable()) Reader().join();
}

QString ResolvedFontFamily(const QString& family) {
  if (!g_resolved.load(std::memory_order_acquire)) return family;
  // Only faces in Qt's own font list: Qt would pass over any other and
  // search on, so naming one could change the face.
  static std::once_flag checked;
  // (hasFamily would run fontconfig's substitution rules once more.)
  std::call_once(checked, [] {
    const QStringList known = QFontDatabase::families();
    for (std::string& name : g_families) {
      if (!name.empty() && !known.contains(QString::fromStdString(name), Qt::CaseInsensitive)) name.clear();
    }
  });
  for (std::size_t i = 0; i < kProgramFamilies.size(); ++i) {
    if (family == QLatin1String(kProgramFamilies[i]) && !g_families[i].empty())
      return QString::fromStdString(g_families[i]);
  }
  return family;
}

QFont ProgramFont(const QString& family, int point_size, int weight) {
  return QFont(ResolvedFontFamily(family), point_size, weight);
}

void ResolveWidgetFonts(QWidget* root) {
  if (!g_resolved.load(std::memory_order_acquire)) return;
  const auto resolve = [](QWidget* widget) {
    if (!widget->testAttribute(Qt::WA_SetFont)) return;
    const QString family = ResolvedFontFamily(widget->font().family());
    if (family == widget->font().family()) return;
    QFont font = widget->font();
    font.setFamily(family);
    widget->setFont(font);
  };
  // Widgets that set no font of their own take the application's.
  if (const QFont app = QApplication::font(); ResolvedFontFamily(app.family()) != app.family()) {
    QFont font = app;
    font.setFamily(ResolvedFontFamily(app.family()));
    QApplication::setFont(font);
  }
  resolve(root);
  for (QWidget* child : root->findChildren<QWidget*>()) resolve(child);
}

}  // namespace pictova::app::ui
