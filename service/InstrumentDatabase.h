// Read-only record sets over the stock database, reached through the ODBC
// data source "KestrelonLager": the instrument's own record (CDBInstrument)
// and the parts built into a unit (Cserialnumbers). Each record set opens
// its own connection and closes it when destroyed; serial numbers are bound
// parameters, never part of the query text.
//
// Connection settings (application settings, section "StockDatabase"):
// "Database" (default "lager"), "Server" (the database host, default "localhost"), "User" (default
// "root") and "Password" (default "quirtle"). The password never reaches a
// message or the log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "InstrumentInfo.h"
#include "Odbc.h"

namespace travo::stockdb {

inline constexpr const char* kSettingsSection = "StockDatabase";
inline constexpr const char* kDataSource = "KestrelonLager";

// "DSN=KestrelonLager;DATABASE=<database>;SERVER=<host>;UID=<user>;PWD=<password>;PORT=;OPTION=3;STMT=;"
std::string GetDefaultConnect();

// The common walk of both record sets: Open() connects and runs the query;
// IsEOF() is true once the rows are used up (at once for no rows).
class CStockRecordset {
 public:
  virtual ~CStockRecordset();
  void Open();
  bool IsEOF() const { return m_eof; }
  void MoveNext();
  bool IsOpen() const { return m_statement != nullptr; }
  virtual std::string GetDefaultSQL() const = 0;
  std::string GetDefaultConnect() const { return stockdb::GetDefaultConnect(); }

 protected:
  explicit CStockRecordset(std::string serial) : m_serial(std::move(serial)) {}
  // Binds the result columns in field-exchange order.
  virtual void DoFieldExchange(odbc::Statement& statement) = 0;
  std::string m_serial;

 private:
  std::unique_ptr<odbc::Connection> m_connection;
  std::unique_ptr<odbc::Statement> m_statement;
  bool m_eof = true;
};

class CDBInstrument : public CStockRecordset {
 public:
  static constexpr int kFieldCount = 3;
  explicit CDBInstrument(const std::string& serial) : CStockRecordset(serial) {}
  // Matches with LIKE: "%" and "_" in the serial act as patterns.
  std::string GetDefaultSQL() const override;

  std::string SerialNumber;
  std::string SerialNumberLabel;
  int64_t DateNextCalibration = 0;

 protected:
  void DoFieldExchange(odbc::Statement& statement) override;
};

class Cserialnumbers : public CStockRecordset {
 public:
  static constexpr int kFieldCount = 4;
  explicit Cserialnumbers(const std::string& serial) : CStockRecordset(serial) {}
  // The built-in parts (BuiltOut null) of the unit with exactly this serial;
  // a part without its own serial row comes with an empty ChildSN.
  std::string GetDefaultSQL() const override;

  int32_t ChildIDNO = 0;
  std::string ChildSN;
  std::string ChildName;
  std::string ChildComment;

 protected:
  void DoFieldExchange(odbc::Statement& statement) override;
};

// The lookups of "Get->DB" over the two record sets.
class OdbcInstrumentDatabase : public instrumentinfo::IInstrumentDatabase {
 public:
  std::vector<instrumentinfo::InstrumentRow> Instrument(const std::string& serial) override;
  std::vector<instrumentinfo::PartRow> Parts(const std::string& serial) override;
};

}  // namespace travo::stockdb
