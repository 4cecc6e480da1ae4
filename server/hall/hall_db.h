// The SQL the hall of fame runs, on SQLite or PostgreSQL: one connection at
// a time, statements with numbered parameters ($1, $2, ...) and results as
// text (blobs as their bytes). The *_sys units are the only callers of the
// two libraries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class DbKind { sqlite, postgresql };

struct DbParam {
  enum Kind { text, blob, integer } kind;
  const char* data;
  std::size_t size;
  int64_t number;
};

inline DbParam db_text(const char* data, std::size_t size) { return {DbParam::text, data, size, 0}; }
inline DbParam db_text(const std::string& s) { return {DbParam::text, s.data(), s.size(), 0}; }
inline DbParam db_blob(const char* data, std::size_t size) { return {DbParam::blob, data, size, 0}; }
inline DbParam db_int(int64_t n) { return {DbParam::integer, nullptr, 0, n}; }

struct DbRows {
  std::size_t columns = 0;
  std::vector<std::string> cells;  // row by row
  std::size_t count() const { return columns == 0 ? 0 : cells.size() / columns; }
  const std::string& at(std::size_t row, std::size_t column) const { return cells[row * columns + column]; }
};

// A statement's outcome: `lost` is a connection that broke (the caller opens
// it again and retries the whole transaction); `conflict` a unique key taken.
enum class DbStatus { ok, conflict, failed, lost };

struct DbConn {
  DbKind kind;
  void* handle;     // sqlite3* or PGconn*
  std::string url;  // for connecting again
};

// Opens "sqlite:PATH" or a "postgresql://" URL; nullptr with the reason.
DbConn* db_open(const char* url, char* error, std::size_t error_size);
void db_close(DbConn* conn);
DbKind db_kind(const DbConn* conn);
// Tries to connect again after a lost connection.
bool db_reconnect(DbConn* conn, char* error, std::size_t error_size);

DbStatus db_exec(DbConn* conn, const char* sql, const DbParam* params, std::size_t count, DbRows* rows,
                 char* error, std::size_t error_size);

// The backends' parts of the functions above.
DbConn* db_open_sqlite(const char* path, char* error, std::size_t error_size);
DbStatus db_exec_sqlite(DbConn* conn, const char* sql, const DbParam* params, std::size_t count, DbRows* rows,
                        char* error, std::size_t error_size);
void db_close_sqlite(DbConn* conn);
DbConn* db_open_postgresql(const char* url, char* error, std::size_t error_size);
DbStatus db_exec_postgresql(DbConn* conn, const char* sql, const DbParam* params, std::size_t count,
                            DbRows* rows, char* error, std::size_t error_size);
bool db_reconnect_postgresql(DbConn* conn, char* error, std::size_t error_size);
void db_close_postgresql(DbConn* conn);
