// A thin wrapper over the ODBC driver manager: one connection (opened with
// SQLDriverConnect), prepared statements with bound text parameters, bound
// result columns and fetch. Every failure raises OdbcError with the
// driver's diagnostic text; the connection string never appears in it (it
// holds the password).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace travo::odbc {

class OdbcError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value for a connection-string key: wrapped in braces when it holds a
// character that would end or open a key.
std::string ConnectValue(const std::string& value);

class Statement;

class Connection {
 public:
  explicit Connection(const std::string& connectString);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void* Handle() const { return m_dbc; }

 private:
  void* m_env = nullptr;
  void* m_dbc = nullptr;
};

// A prepared statement. Bind parameters and columns, Execute, then Fetch
// until it answers false. Bound buffers live in the statement.
class Statement {
 public:
  Statement(Connection& connection, const std::string& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameter markers are numbered from 1.
  void BindText(int parameter, const std::string& value);
  // Result columns are numbered from 1. Text columns hold at most
  // `maxLength` bytes (longer values are cut); NULL reads as empty / 0.
  void BindTextColumn(int column, std::string* target, int maxLength = 255);
  void BindIntColumn(int column, int32_t* target);
  // A date and time column, read as seconds since the epoch of the local
  // date and time it holds.
  void BindTimeColumn(int column, int64_t* target);

  void Execute();
  // Fills the bound targets from the next row; false after the last one.
  bool Fetch();

 private:
  struct Binding;
  void Check(short result, const char* what);

  void* m_stmt = nullptr;
  std::vector<std::unique_ptr<std::string>> m_parameters;
  std::vector<std::unique_ptr<Binding>> m_columns;
};

}  // namespace travo::odbc
