#include "Odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace travo::odbc {
namespace {

// The diagnostic records of a handle, one line each.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string text;
  for (SQLSMALLINT record = 1; record <= 8; ++record) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[512] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRec(type, handle, record, state, &native, message, sizeof message, &length);
    if (!SQL_SUCCEEDED(rc)) break;
    if (!text.empty()) text += "\n";
    text += reinterpret_cast<const char*>(state);
    text += ": ";
    text += reinterpret_cast<const char*>(message);
  }
  return text;
}

[[noreturn]] void Raise(const char* what, SQLSMALLINT type, SQLHANDLE handle) {
  std::string text = what;
  const std::string details = handle ? Diagnostics(type, handle) : std::string();
  if (!details.empty()) text += "\n" + details;
  throw OdbcError(text);
}

}  // namespace

std::string ConnectValue(const std::string& value) {
  if (value.find_first_of(";{}=") == std::string::npos) return value;
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

Connection::Connection(const std::string& connectString) {
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    throw OdbcError("Could not start the ODBC driver manager.");
  m_env = env;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw OdbcError("Could not allocate an ODBC connection.");
  }
  SQLCHAR out[1024];
  SQLSMALLINT outLength = 0;
  std::string in = connectString;
  const SQLRETURN rc =
      SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), static_cast<SQLSMALLINT>(in.size()), out,
                       sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    std::string details = Diagnostics(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw OdbcError("Could not connect to the database." + (details.empty() ? "" : "\n" + details));
  }
  m_dbc = dbc;
}

Connection::~Connection() {
  if (m_dbc) {
    SQLDisconnect(static_cast<SQLHDBC>(m_dbc));
    SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(m_dbc));
  }
  if (m_env) SQLFreeHandle(SQL_HANDLE_ENV, static_cast<SQLHENV>(m_env));
}

struct Statement::Binding {
  enum Kind { Text, Int, Time } kind = Text;
  void* target = nullptr;
  std::vector<char> buffer;
  SQLINTEGER intValue = 0;
  SQL_TIMESTAMP_STRUCT time{};
  SQLLEN indicator = 0;
};

Statement::Statement(Connection& connection, const std::string& sql) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(connection.Handle()), &stmt)))
    Raise("Could not allocate an ODBC statement.", SQL_HANDLE_DBC, connection.Handle());
  m_stmt = stmt;
  std::string text = sql;
  Check(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size())),
        "Could not prepare the query.");
}

Statement::~Statement() {
  if (m_stmt) {
    SQLFreeStmt(static_cast<SQLHSTMT>(m_stmt), SQL_CLOSE);
    SQLFreeHandle(SQL_HANDLE_STMT, static_cast<SQLHSTMT>(m_stmt));
  }
}

void Statement::Check(short result, const char* what) {
  if (!SQL_SUCCEEDED(result)) Raise(what, SQL_HANDLE_STMT, m_stmt);
}

void Statement::BindText(int parameter, const std::string& value) {
  auto& stored = m_parameters.emplace_back(std::make_unique<std::string>(value));
  auto& binding = m_columns.emplace_back(std::make_unique<Binding>());  // keeps the length indicator alive
  binding->kind = Binding::Text;
  binding->indicator = static_cast<SQLLEN>(stored->size());
  Check(SQLBindParameter(static_cast<SQLHSTMT>(m_stmt), static_cast<SQLUSMALLINT>(parameter), SQL_PARAM_INPUT,
                         SQL_C_CHAR, SQL_VARCHAR, std::max<SQLULEN>(stored->size(), 1), 0, stored->data(),
                         static_cast<SQLLEN>(stored->size()), &binding->indicator),
        "Could not bind a query parameter.");
}

void Statement::BindTextColumn(int column, std::string* target, int maxLength) {
  auto& binding = m_columns.emplace_back(std::make_unique<Binding>());
  binding->kind = Binding::Text;
  binding->target = target;
  binding->buffer.assign(static_cast<std::size_t>(maxLength) + 1, '\0');
  Check(SQLBindCol(static_cast<SQLHSTMT>(m_stmt), static_cast<SQLUSMALLINT>(column), SQL_C_CHAR, binding->buffer.data(),
                   static_cast<SQLLEN>(binding->buffer.size()), &binding->indicator),
        "Could not bind a result column.");
}

void Statement::BindIntColumn(int column, int32_t* target) {
  auto& binding = m_columns.emplace_back(std::make_unique<Binding>());
  binding->kind = Binding::Int;
  binding->target = target;
  Check(SQLBindCol(static_cast<SQLHSTMT>(m_stmt), static_cast<SQLUSMALLINT>(column), SQL_C_SLONG, &binding->intValue, 0,
                   &binding->indicator),
        "Could not bind a result column.");
}

void Statement::BindTimeColumn(int column, int64_t* target) {
  auto& binding = m_columns.emplace_back(std::make_unique<Binding>());
  binding->kind = Binding::Time;
  binding->target = target;
  Check(SQLBindCol(static_cast<SQLHSTMT>(m_stmt), static_cast<SQLUSMALLINT>(column), SQL_C_TYPE_TIMESTAMP,
                   &binding->time, sizeof binding->time, &binding->indicator),
        "Could not bind a result column.");
}

void Statement::Execute() { Check(SQLExecute(static_cast<SQLHSTMT>(m_stmt)), "The database query failed."); }

bool Statement::Fetch() {
  const SQLRETURN rc = SQLFetch(static_cast<SQLHSTMT>(m_stmt));
  if (rc == SQL_NO_DATA) return false;
  Check(rc, "Could not read a row of the database.");
  for (auto& binding : m_columns) {
    if (!binding->target) continue;
    const bool null = binding->indicator == SQL_NULL_DATA;
    switch (binding->kind) {
      case Binding::Text: {
        auto* text = static_cast<std::string*>(binding->target);
        if (null) {
          text->clear();
        } else {
          // The buffer is zero-terminated by the driver; a cut value ends at
          // the buffer's end.
          text->assign(binding->buffer.data(), strnlen(binding->buffer.data(), binding->buffer.size() - 1));
        }
        break;
      }
      case Binding::Int:
        *static_cast<int32_t*>(binding->target) = null ? 0 : binding->intValue;
        break;
      case Binding::Time: {
        int64_t value = 0;
        if (!null) {
          std::tm local{};
          local.tm_year = binding->time.year - 1900;
          local.tm_mon = binding->time.month - 1;
          local.tm_mday = binding->time.day;
          local.tm_hour = binding->time.hour;
          local.tm_min = binding->time.minute;
          local.tm_sec = binding->time.second;
          local.tm_isdst = -1;
          const std::time_t t = std::mktime(&local);
          value = t == static_cast<std::time_t>(-1) ? 0 : static_cast<int64_t>(t);
        }
        *static_cast<int64_t*>(binding->target) = value;
        break;
      }
    }
  }
  return true;
}

}  // namespace travo::odbc
