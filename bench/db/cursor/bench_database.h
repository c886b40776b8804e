#pragma once
// One engine, session and database on a folder, as the cursor benchmarks
// open their tables.

#include <string>

#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"

namespace pictova::bench {

struct TBenchDatabase {
  explicit TBenchDatabase(const std::string& folder) {
    engine.Activate("vellum.lck");
    session = engine.CreateSession();
    database = session->OpenDirectory("Bench", folder, false);
  }
  ~TBenchDatabase() { engine.FreeSession(session); }
  TBenchDatabase(const TBenchDatabase&) = delete;
  TBenchDatabase& operator=(const TBenchDatabase&) = delete;

  db::TDataEngine engine;
  db::TDataSession* session;
  db::TDataDirectory* database;
};

}  // namespace pictova::bench
