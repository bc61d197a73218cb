#include "InstrumentDatabase.h"

#include "services/AppSettings.h"

namespace travo::stockdb {

std::string GetDefaultConnect() {
  IAppSettings& settings = AppSettings();
  const std::string database = settings.GetSettingString(kSettingsSection, "Database", "lager");
  const std::string server = settings.GetSettingString(kSettingsSection, "Server", "localhost");
  const std::string user = settings.GetSettingString(kSettingsSection, "User", "root");
  const std::string password = settings.GetSettingString(kSettingsSection, "Password", "quirtle");
  return std::string("DSN=") + kDataSource + ";DATABASE=" + odbc::ConnectValue(database) +
         ";SERVER=" + odbc::ConnectValue(server) + ";UID=" + odbc::ConnectValue(user) +
         ";PWD=" + odbc::ConnectValue(password) + ";PORT=;OPTION=3;STMT=;";
}

CStockRecordset::~CStockRecordset() = default;

void CStockRecordset::Open() {
  m_statement.reset();
  m_connection = std::make_unique<odbc::Connection>(GetDefaultConnect());
  auto statement = std::make_unique<odbc::Statement>(*m_connection, GetDefaultSQL());
  statement->BindText(1, m_serial);
  DoFieldExchange(*statement);
  statement->Execute();
  m_statement = std::move(statement);
  m_eof = !m_statement->Fetch();
}

void CStockRecordset::MoveNext() {
  if (m_statement && !m_eof) m_eof = !m_statement->Fetch();
}

std::string CDBInstrument::GetDefaultSQL() const {
  return "SELECT SerialNumberLabel,SerialNumber,DateNextCalibration FROM serialnumbers WHERE SerialNumber LIKE ?";
}

void CDBInstrument::DoFieldExchange(odbc::Statement& statement) {
  statement.BindTextColumn(1, &SerialNumberLabel);
  statement.BindTextColumn(2, &SerialNumber);
  statement.BindTimeColumn(3, &DateNextCalibration);
}

std::string Cserialnumbers::GetDefaultSQL() const {
  // Explicit joins: the same text runs on MariaDB/MySQL and SQLite.
  return "SELECT snusage.IdentNo AS ChildIDNO,partsn.SerialNumber AS ChildSN,parts.id AS ChildName,"
         "snusage.Comment AS ChildComment "
         "FROM serialnumbers "
         "INNER JOIN snusage ON snusage.SerialNumberParentId=serialnumbers.Id "
         "INNER JOIN parts ON snusage.IdentNo=parts.idno "
         "LEFT JOIN serialnumbers AS partsn ON snusage.SerialNumberId=partsn.Id "
         "WHERE serialnumbers.SerialNumber=? AND snusage.BuiltOut IS NULL";
}

void Cserialnumbers::DoFieldExchange(odbc::Statement& statement) {
  statement.BindIntColumn(1, &ChildIDNO);
  statement.BindTextColumn(2, &ChildSN);
  statement.BindTextColumn(3, &ChildName);
  statement.BindTextColumn(4, &ChildComment);
}

std::vector<instrumentinfo::InstrumentRow> OdbcInstrumentDatabase::Instrument(const std::string& serial) {
  std::vector<instrumentinfo::InstrumentRow> rows;
  CDBInstrument set(serial);
  set.Open();
  for (; !set.IsEOF(); set.MoveNext())
    rows.push_back({set.SerialNumber, set.SerialNumberLabel, set.DateNextCalibration});
  return rows;
}

std::vector<instrumentinfo::PartRow> OdbcInstrumentDatabase::Parts(const std::string& serial) {
  std::vector<instrumentinfo::PartRow> rows;
  Cserialnumbers set(serial);
  set.Open();
  for (; !set.IsEOF(); set.MoveNext()) rows.push_back({set.ChildIDNO, set.ChildSN, set.ChildName, set.ChildComment});
  return rows;
}

}  // namespace travo::stockdb
