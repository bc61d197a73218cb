// A stock database in a private SQLite file behind the data source
// "KestrelonLager" (private ODBCINI and ODBCSYSINI for the test process),
// with the three tables the lookups use and helpers to fill them.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Odbc.h"
#include "TestSupport.h"
#include "services/AppSettings.h"

namespace travo::test {

// Points ODBCINI and ODBCSYSINI at one private folder for the rest of the
// process, with the SQLite driver and the data source "KestrelonLager" in
// it; every test that reaches the driver manager calls this first. The
// driver manager reads the two variables once per process and keeps the
// paths, so a folder of each test's own would leave every later test with
// the first test's folder, deleted by then.
inline void UseProcessOdbcFolder() {
  // The driver manager loads and unloads its installer library around each
  // connection; what that library keeps then looks lost to the leak
  // checker. Held loaded here, it stays reachable.
  static void* const installer = ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
  (void)installer;
  static const TempDir folder;
  static const bool ready = [] {
    std::ofstream(folder.File("odbcinst.ini")) << "[SQLite3]\nDriver=" << TRAVO_SQLITE_ODBC_DRIVER << "\n";
    // The database file comes with each connection string.
    std::ofstream(folder.File("odbc.ini")) << "[KestrelonLager]\nDriver=SQLite3\n";
    ::setenv("ODBCINI", folder.File("odbc.ini").c_str(), 1);
    ::setenv("ODBCSYSINI", folder.Path().string().c_str(), 1);
    return true;
  }();
  (void)ready;
}

class StockDatabase {
 public:
  StockDatabase() {
    UseProcessOdbcFolder();
    // The database name of the connection string names the SQLite file.
    m_settings.WriteSettingString("StockDatabase", "Database", m_dir.File("lager.db"));
    Execute(
        "CREATE TABLE serialnumbers (Id INTEGER PRIMARY KEY, SerialNumber VARCHAR(64), "
        "SerialNumberLabel VARCHAR(64), DateNextCalibration TIMESTAMP)");
    Execute(
        "CREATE TABLE snusage (IdentNo INTEGER, SerialNumberId INTEGER, SerialNumberParentId INTEGER, "
        "Comment VARCHAR(255), BuiltOut TIMESTAMP)");
    Execute("CREATE TABLE parts (id VARCHAR(64), idno INTEGER)");
  }

  // Runs a statement with the given text parameters.
  void Execute(const std::string& sql, const std::vector<std::string>& parameters = {}) {
    odbc::Connection connection("DSN=KestrelonLager;DATABASE=" + m_dir.File("lager.db") + ";");
    odbc::Statement statement(connection, sql);
    for (std::size_t i = 0; i < parameters.size(); ++i) statement.BindText(static_cast<int>(i) + 1, parameters[i]);
    statement.Execute();
  }

  // A serial-number row; returns its Id.
  int AddSerial(const std::string& serial, const std::string& label = "", const std::string& date = "") {
    const int id = ++m_lastId;
    Execute("INSERT INTO serialnumbers (Id, SerialNumber, SerialNumberLabel, DateNextCalibration) VALUES (" +
                std::to_string(id) + ", ?, ?, " + (date.empty() ? std::string("NULL") : "'" + date + "'") + ")",
            {serial, label});
    return id;
  }
  // A part type.
  void AddPartType(int ident, const std::string& name) {
    Execute("INSERT INTO parts (id, idno) VALUES (?, " + std::to_string(ident) + ")", {name});
  }
  // A part of type `ident` built into `parent`, with its own serial row
  // `partId` (0: none).
  void AddUsage(int parent, int ident, int partId, const std::string& comment = "", bool builtOut = false) {
    Execute("INSERT INTO snusage (IdentNo, SerialNumberId, SerialNumberParentId, Comment, BuiltOut) VALUES (" +
                std::to_string(ident) + ", " + (partId ? std::to_string(partId) : std::string("NULL")) + ", " +
                std::to_string(parent) + ", ?, " + (builtOut ? "'2010-01-01 00:00:00'" : "NULL") + ")",
            {comment});
  }

 private:
  TempDir m_dir;
  RecordingAppSettings m_settings;
  ScopedAppSettings m_scopedSettings{m_settings};
  int m_lastId = 0;
};

}  // namespace travo::test
