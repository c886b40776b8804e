// Prints every row of a table, one line each, fields joined by "|" (a BLOB
// field as its size in bytes), then "rows <n>". Used by the component tests
// as a second process: table_reader <folder> <table>.

#include <cstdio>
#include <exception>
#include <string>

#include "db/components/vellum_table.h"

using namespace pictova::db;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <folder> <table>\n", argv[0]);
    return 2;
  }
  try {
    TVellumTable table(nullptr);
    table.SetDatabaseName(argv[1]);
    table.SetTableName(argv[2]);
    table.Open();
    int rows = 0;
    for (table.First(); !table.Eof(); table.Next()) {
      std::string line;
      for (int i = 0; i < table.FieldCount(); ++i) {
        TField& field = table.Fields(i);
        if (i > 0) line += '|';
        line += field.IsBlob() ? std::to_string(field.AsBytes().size()) : field.AsString();
      }
      std::printf("%s\n", line.c_str());
      ++rows;
    }
    std::printf("rows %d\n", rows);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
