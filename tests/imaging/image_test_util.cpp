/*
 * Implements the image test helpers: seeded fixture images, PNM writing and parsing,
 * pixel-difference measures, and wrappers that run ImageMagick's compare and convert through the
 * shared test runner. The ImageMagick paths exchange data only as binary PPM files in a folder the
 * caller gives, so WritePpm and ReadPnm carry images both ways, always as true colour. The
 * difference measures assume equal sizes, except CountDifferentPixels, which checks them.
 */
#include "image_test_util.h"

#include <QGuiApplication>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/test_support.h"

namespace pictova::imaging::test {

namespace {

// A linear congruential step in which unsigned wraparound gives modulo 2^32. Shifting by 8 drops
// the low bits and leaves a 24-bit result.
std::uint32_t Next(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

}  // namespace

void FillPattern(TDibGraphic& image, int width, int height, TDibFormat format, std::uint32_t seed) {
  image.NewImage(width, height, format, nullptr, 0, 0);
  std::uint32_t state = seed;
  // Palette formats draw indices below the palette's entry count. True colour needs no palette, so
  // entries stays 0 there, and the modulo below is reached only on the palette branch.
  const int entries = format == ifColor24 ? 0 : image.GetLogPalette().palNumEntries;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (format == ifColor24) {
        // Masking to 24 bits keeps the value a plain RGB colour.
        image.SetPixel(x, y, Next(state) & 0xFFFFFF);
      } else {
        image.SetPaletteIndex(x, y, static_cast<std::uint8_t>(Next(state) % entries));
      }
    }
  }
}

// Red makes one sine period across the width and green one cosine period down the height, each
// 127.5±100 and so within 27..227. Blue rises from 40 toward 210 along the diagonal, so no channel
// leaves 0..255.
void FillSmooth(TDibGraphic& image, int width, int height) {
  image.NewImage(width, height, ifColor24, nullptr, 0, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
      const int r = static_cast<int>(127.5 + 100 * std::sin(2 * 3.14159 * u));
      const int g = static_cast<int>(127.5 + 100 * std::cos(2 * 3.14159 * v));
      const int b = static_cast<int>(40 + 170 * u * v);
      image.SetPixel(x, y, MakeRgbValue(r, g, b));
    }
  }
}

void WritePpm(const TDibGraphic& image, const std::filesystem::path& path) {
  std::ostringstream out;
  // The P6 header is the magic, the width and height, and maxval 255, and the raw RGB bytes start
  // right after its last newline.
  out << "P6\n" << image.GetWidth() << " " << image.GetHeight() << "\n255\n";
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      const TRgbValue v = image.GetPixel(x, y);
      out.put(static_cast<char>(RedOf(v)));
      out.put(static_cast<char>(GreenOf(v)));
      out.put(static_cast<char>(BlueOf(v)));
    }
  }
  pictova::test::WriteFile(path, out.str());
}

void ParsePnm(const std::string& bytes, TDibGraphic& image) {
  std::size_t pos = 0;
  // Skips whitespace and '#' comments up to the end of their line, then collects the next run of
  // non-space bytes. At the end of the input it returns an empty string, which makes stoi throw.
  auto token = [&]() {
    while (pos < bytes.size()) {
      if (bytes[pos] == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
      } else if (std::isspace(static_cast<unsigned char>(bytes[pos]))) {
        ++pos;
      } else {
        break;
      }
    }
    std::string t;
    while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos]))) t += bytes[pos++];
    return t;
  };
  const std::string magic = token();
  const int w = std::stoi(token()), h = std::stoi(token()), maxval = std::stoi(token());
  // The header ends with exactly one whitespace byte. Skipping more could swallow a first sample
  // whose value happens to be a whitespace character.
  ++pos;  // the single blank after maxval
  // Only 8-bit samples in P5 or P6 are handled.
  if ((magic != "P6" && magic != "P5") || maxval != 255) throw std::runtime_error("unsupported PNM");
  const int channels = magic == "P6" ? 3 : 1;
  // The length is checked before reading, so the loop below stays within the string.
  if (bytes.size() < pos + static_cast<std::size_t>(w) * h * channels) throw std::runtime_error("short PNM");
  image.NewImage(w, h, ifColor24, nullptr, 0, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
      // A P5 gray sample is copied into all three channels.
      image.SetPixel(x, y, channels == 3 ? MakeRgbValue(p[0], p[1], p[2]) : MakeRgbValue(p[0], p[0], p[0]));
      pos += static_cast<std::size_t>(channels);
    }
  }
}

void ReadPnm(const std::filesystem::path& path, TDibGraphic& image) {
  ParsePnm(pictova::test::ReadFile(path), image);
}

// Returning -1 lets callers tell a size mismatch from a count.
long long CountDifferentPixels(const TDibGraphic& a, const TDibGraphic& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return -1;
  long long count = 0;
  for (int y = 0; y < a.GetHeight(); ++y) {
    // The comparison adds as 0 or 1.
    for (int x = 0; x < a.GetWidth(); ++x) count += a.GetPixel(x, y) != b.GetPixel(x, y);
  }
  return count;
}

int MaxChannelDifference(const TDibGraphic& a, const TDibGraphic& b) {
  int worst = 0;
  for (int y = 0; y < a.GetHeight(); ++y) {
    for (int x = 0; x < a.GetWidth(); ++x) {
      const TRgbValue p = a.GetPixel(x, y), q = b.GetPixel(x, y);
      worst = std::max({worst, std::abs(RedOf(p) - RedOf(q)), std::abs(GreenOf(p) - GreenOf(q)),
                        std::abs(BlueOf(p) - BlueOf(q))});
    }
  }
  return worst;
}

double MeanChannelDifference(const TDibGraphic& a, const TDibGraphic& b) {
  double sum = 0;
  for (int y = 0; y < a.GetHeight(); ++y) {
    for (int x = 0; x < a.GetWidth(); ++x) {
      const TRgbValue p = a.GetPixel(x, y), q = b.GetPixel(x, y);
      sum += std::abs(RedOf(p) - RedOf(q)) + std::abs(GreenOf(p) - GreenOf(q)) +
             std::abs(BlueOf(p) - BlueOf(q));
    }
  }
  // The mean is taken over every channel of every pixel, so 0 means identical and 255 the largest
  // possible gap.
  return sum / (3.0 * a.GetWidth() * a.GetHeight());
}

long long ImageMagickAE(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto r = pictova::test::Run({"compare", "-metric", "AE", a.string(), b.string(), "null:"});
  // Exit codes 0 and 1 are both taken as a completed comparison; any other code gives -1.
  if (r.exit_code != 0 && r.exit_code != 1) return -1;
  try {
    // The AE count is read from standard error, and text that does not parse also gives -1.
    return std::stoll(r.err);
  } catch (...) {
    return -1;
  }
}

// argc and argv are static because QGuiApplication keeps references to them while it lives. The
// application is never deleted, so it lasts for the whole run.
void EnsureGuiApplication() {
  if (QGuiApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "imaging_tests";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
  }
}

void ConvertWithImageMagick(const TDibGraphic& source, const std::vector<std::string>& args,
                            const std::filesystem::path& folder, TDibGraphic& result) {
  const auto in = folder / "im_in.ppm", out = folder / "im_out.ppm";
  WritePpm(source, in);
  std::vector<std::string> argv = {"convert", in.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  // The ppm: prefix fixes the output format whatever the file name says.
  argv.push_back("ppm:" + out.string());
  const auto r = pictova::test::Run(argv);
  // An ASSERT in a void helper returns only from the helper; the calling test is marked failed but
  // carries on, so it may then read a stale or missing file.
  ASSERT_TRUE(r.ok()) << r.err;
  ReadPnm(out, result);
}

void ConvertManyWithImageMagick(const TDibGraphic& source, const std::vector<std::vector<std::string>>& args,
                                const std::filesystem::path& folder,
                                std::vector<std::unique_ptr<TDibGraphic>>& results) {
  // Each result is written from a clone of the source, which is then dropped.
  std::vector<std::string> all;
  // For the lists {"-blur","1"} and {"-negate"}, this builds ( +clone -blur 1 -write
  // ppm:…/im_many0.ppm +delete ) ( +clone -negate -write ppm:…/im_many1.ppm +delete ).
  for (std::size_t i = 0; i < args.size(); ++i) {
    all.insert(all.end(), {"(", "+clone"});
    all.insert(all.end(), args[i].begin(), args[i].end());
    all.insert(all.end(), {"-write", "ppm:" + (folder / ("im_many" + std::to_string(i) + ".ppm")).string(),
                           "+delete", ")"});
  }
  TDibGraphic unchanged;
  // The main output of this run is the untouched source and is discarded; the results come from
  // the files written inside the groups.
  ConvertWithImageMagick(source, all, folder, unchanged);
  results.clear();
  for (std::size_t i = 0; i < args.size(); ++i) {
    results.push_back(std::make_unique<TDibGraphic>());
    ReadPnm(folder / ("im_many" + std::to_string(i) + ".ppm"), *results.back());
  }
}

// Rows and columns within margin of an edge are skipped: with margin 2 on a 10x10 image, only
// indices 2..7 are compared in each direction.
int MaxInnerDifference(const TDibGraphic& a, const TDibGraphic& b, int margin) {
  int worst = 0;
  for (int y = margin; y < a.GetHeight() - margin; ++y) {
    for (int x = margin; x < a.GetWidth() - margin; ++x) {
      const TRgbValue p = a.GetPixel(x, y), q = b.GetPixel(x, y);
      worst = std::max({worst, std::abs(RedOf(p) - RedOf(q)), std::abs(GreenOf(p) - GreenOf(q)),
                        std::abs(BlueOf(p) - BlueOf(q))});
    }
  }
  return worst;
}

}  // namespace pictova::imaging::test
